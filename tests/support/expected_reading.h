#pragma once

#include <string>
#include <vector>

namespace test_support {

enum class ReadingLanguage { French, English };

// The fourteen lines a complete reading writes for a device with these values, as the user
// reads them: the tests' own copy of the texts, kept apart from the program's. serial is the
// ten digits shown, software "MAJOR.MINOR".
std::vector<std::string> CompleteReadingLines(ReadingLanguage language, const std::string& serial,
                                              unsigned circuit, const std::string& software);

// A program's output as its lines, without their line feeds.
std::vector<std::string> Lines(const std::string& text);

}  // namespace test_support
