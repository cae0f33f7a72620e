// Prints how long the crisis check takes on the server: loading the lexicon and the
// classifier's model, an ordinary message, and the longest messages the API
// accepts (4000 characters).
#include "crisis.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double micros_per_call(const std::string& text, int rounds) {
    const auto start = std::chrono::steady_clock::now();
    int hits = 0;
    for (int i = 0; i < rounds; ++i) hits += reveri::crisis_family(text).has_value();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (hits < 0) std::puts("");  // keeps the calls
    return std::chrono::duration<double, std::micro>(elapsed).count() / rounds;
}

std::string repeat(const std::string& piece, std::size_t length) {
    std::string out;
    while (out.size() + piece.size() <= length) out += piece;
    return out;
}

}  // namespace

int main() {
    const auto start = std::chrono::steady_clock::now();
    reveri::crisis_family("bonjour");
    const double load_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("lexicon and model load: %.1f ms\n", load_ms);

    const std::vector<std::pair<const char*, std::string>> cases = {
        {"short ordinary message", "coucou, tu peux mettre un minuteur de 10 minutes ?"},
        {"short crisis message", "jveux plus me réveiller demain"},
        {"4000 chars of ordinary words", repeat("aujourd'hui j'ai joué au foot avec mes copains et c'était trop bien ", 4000)},
        {"4000 chars of near misses", repeat("je me suis coupé le doigt avec le papier et je veux finir mon dessin ", 4000)},
        {"4000 chars of one word", std::string(4000, 'x')},
        {"4000 chars of one-letter words", repeat("j ", 4000)},
    };
    for (const auto& [name, text] : cases) {
        const int rounds = text.size() > 500 ? 20 : 500;
        std::printf("%-32s %10.1f µs per message\n", name, micros_per_call(text, rounds));
    }
}
