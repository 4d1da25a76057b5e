// What a user can do about a failure that git or ssh described in English: one Chinese sentence
// put before git's own words, so that a failure line says what failed, what to do, then why.
#pragma once

#include <string>

namespace lanqi {

// The sentence for git's or ssh's words; empty when they name nothing a user can act on.
std::string FailureAdvice(const std::string& gitOutput);

// Git's words with the sentence before them: "ADVICE。GIT'S WORDS"; the words as they are
// when there is none.
std::string AdvisedWords(const std::string& gitOutput);

// A failure line "WHAT FAILED：GIT'S WORDS" with the sentence before git's words:
// "WHAT FAILED：ADVICE。GIT'S WORDS"; the line as it is when there is none or it has it.
std::string WithFailureAdvice(const std::string& line);

}  // namespace lanqi
