// Reads the training corpus the trainers share: JSON lines, one writer a file.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace reveri {

// Calls `take(line, file_index)` for every non-blank line of the files, in order;
// a file that cannot be read or a line that is not a JSON object ends the program.
template <typename Take>
void read_corpus_lines(const std::vector<std::string>& files, Take take) {
    for (std::size_t f = 0; f < files.size(); ++f) {
        std::ifstream in(files[f]);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", files[f].c_str());
            std::exit(1);
        }
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            const auto j = nlohmann::json::parse(line, nullptr, false);
            if (!j.is_object()) {
                std::fprintf(stderr, "%s:%d: not a JSON object\n", files[f].c_str(), number);
                std::exit(1);
            }
            take(j, f);
        }
    }
}

}  // namespace reveri
