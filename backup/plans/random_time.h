// A daily backup time drawn at random, so that the computers of an office do not all reach the
// backup server in the same minute.
#pragma once

namespace lanqi {

// A minute of the day between 12:00 and 15:59 (720–959), from a source that each process seeds
// anew from the system's randomness.
int RandomBackupMinuteOfDay();

}  // namespace lanqi
