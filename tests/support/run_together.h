// Programs started at the same moment, as technicians on several computers do.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lanqi::test {

// Runs each shell command line in folder in the background, creates the file "go" there (the
// signal the programs wait for) once all have started, waits for all and returns the lines they
// printed, those of the first command first.
std::vector<std::string> RunTogether(const std::filesystem::path& folder, const std::vector<std::string>& commands);

}  // namespace lanqi::test
