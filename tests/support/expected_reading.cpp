/*
 * Builds the lines the tests expect from a complete device reading, in French or English, and
 * splits program output into lines to compare with them.
 */
#include "tests/support/expected_reading.h"

#include <sstream>

namespace test_support {

std::vector<std::string> CompleteReadingLines(ReadingLanguage language, const std::string& serial,
                                              unsigned circuit, const std::string& software) {
    const std::string circuitText = std::to_string(circuit);
    // Only English picks the English texts; any other value gives French. Blanks at the ends of
    // the texts are part of what is compared, so they must stay exactly as they are.
    if (language == ReadingLanguage::English) {
        return {"Device Connected",
                " ",
                "Checking of the unit.",
                "You have connected the Talvino unit.",
                " ",
                "Serial number is : " + serial + ".",
                " The circuit version is " + circuitText + " ",
                " The software version is " + software,
                "Transfert successfully",
                " ",
                " The data transfer succeeded.",
                " ",
                "---------------------------",
                "You can now read another Talvino device"};
    }
    return {"Appareil connecté",
            " ",
            "Vérification du type d'appareil.",
            "Vous avez bien connecté un appareil Talvino.",
            " ",
            "Le numéro de série est : " + serial + ".",
            " La version du circuit est " + circuitText + " ",
            " La version du logiciel est " + software,
            "Transmission réussie",
            " ",
            " Le transfert des données est reussi.",
            " ",
            "---------------------------",
            "Vous pouvez effectuer une nouvelle lecture sur un autre appareil Talvino"};
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each line feed, so a final line feed adds no empty line, and a carriage return
    // stays inside its line.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace test_support
