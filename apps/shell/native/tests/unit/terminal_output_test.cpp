#include "cli/terminal_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "orlaya/fd_io.h"
#include "orlaya/unique_fd.h"
#include "orlaya/utf8.h"

namespace orlaya {
namespace {

using namespace std::chrono_literals;

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;

    Pipe() {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        read_end = UniqueFd(ends[0]);
        write_end = UniqueFd(ends[1]);
    }
    void write(std::string_view bytes) { ASSERT_TRUE(write_all(write_end.get(), bytes)); }
};

// Every piece until the end of the input.
std::vector<std::string> all_pieces(TerminalOutput& output) {
    std::vector<std::string> pieces;
    while (auto piece = output.next()) {
        pieces.push_back(std::move(*piece));
    }
    return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (const auto& piece : pieces) {
        text += piece;
    }
    return text;
}

// What a program wrote in several writes before the first read goes out as one piece.
TEST(TerminalOutput, WhatIsAlreadyWrittenIsOnePiece) {
    Pipe pipe;
    std::string line = "0123456789 \xC3\xBC\xE2\x82\xAC\n";  // ü and € in each line
    std::string written;
    for (int i = 0; i < 2000; ++i) {
        written += line;
    }
    // Written in three parts, each cut inside a character.
    pipe.write(written.substr(0, 10012));
    pipe.write(written.substr(10012, 20000));
    pipe.write(written.substr(30012));
    TerminalOutput output(pipe.read_end.get());
    EXPECT_EQ(output.next(), written);
}

// Pieces cut by the size limit, or by the input's own pauses, split only between whole characters,
// keep their order, and lose nothing; broken bytes become U+FFFD where they are.
TEST(TerminalOutput, PiecesSplitOnlyBetweenCharactersInOrder) {
    struct Case {
        const char* name;
        std::string input;
        std::string text;
    };
    const std::string mixed = "a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80z";
    const Case cases[] = {
        {"characters of every length", mixed + mixed + mixed, mixed + mixed + mixed},
        {"broken byte in the middle", mixed + "ab\xFF" + mixed, mixed + "ab\xEF\xBF\xBD" + mixed},
        {"character cut by the end", mixed + "\xF0\x9F\x98", mixed + "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        Pipe pipe;
        pipe.write(c.input);
        pipe.write_end.reset();
        // Pieces of 3 to 7 bytes: every character length meets a cut somewhere.
        TerminalOutput output(pipe.read_end.get(), {.read_block = 3, .max_bytes = 5});
        auto pieces = all_pieces(output);
        EXPECT_EQ(joined(pieces), c.text) << c.name;
        EXPECT_GT(pieces.size(), 3u) << c.name;
        for (const auto& piece : pieces) {
            EXPECT_TRUE(is_valid_utf8(piece)) << c.name << ": " << piece;
        }
        EXPECT_EQ(output.next(), std::nullopt) << c.name;
    }
}

// A character whose bytes arrive in two writes, the second after the first piece has gone.
TEST(TerminalOutput, CharacterCutBetweenPiecesArrivesWhole) {
    Pipe pipe;
    TerminalOutput output(pipe.read_end.get());
    pipe.write("a\xE2\x82");
    EXPECT_EQ(output.next(), "a");
    pipe.write(
        "\xAC"
        "b");
    pipe.write_end.reset();
    EXPECT_EQ(output.next(),
              "\xE2\x82\xAC"
              "b");
    EXPECT_EQ(output.next(), std::nullopt);
}

// A key's echo must not wait for more: with a short read the piece goes as soon as nothing more
// is ready, however long a busy read would wait.
TEST(TerminalOutput, ShortReadGoesAtOnce) {
    Pipe pipe;
    TerminalOutput output(pipe.read_end.get(), {.wait_after_busy_read = 30s, .max_age = 60s});
    auto before = std::chrono::steady_clock::now();
    pipe.write("x");
    EXPECT_EQ(output.next(), "x");
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
}

}  // namespace
}  // namespace orlaya
