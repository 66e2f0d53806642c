#include "services/console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune::testing {
namespace {

constexpr int pause = input_timed_out;  // no byte within the Esc wait

// Feeds the bytes (and pauses) one by one and collects every key that comes out.
std::vector<int> decode(const std::vector<int>& bytes) {
    key_decoder decoder{};
    std::vector<int> keys;
    for (int byte : bytes) {
        const int key = decode_key_byte(decoder, byte);
        if (key != key_pending) keys.push_back(key);
    }
    return keys;
}

std::vector<int> sequence(const std::string& after_escape) {
    std::vector<int> bytes{27};
    for (unsigned char c : after_escape)
        bytes.push_back(c);
    return bytes;
}

TEST(KeyDecoderTest, SequencesGiveTheirKeys) {
    struct row {
        const char* bytes;  // after ESC
        int key;
    };
    const row rows[] = {
        {"[A", key_up},
        {"[B", key_down},
        {"[C", key_right},
        {"[D", key_left},
        {"OA", key_up},
        {"OD", key_left},
        {"[H", key_home},
        {"[F", key_end},
        {"OH", key_home},
        {"OF", key_end},
        {"[1~", key_home},
        {"[7~", key_home},
        {"[4~", key_end},
        {"[8~", key_end},
        {"[2~", key_insert},
        {"[3~", key_delete},
        {"[5~", key_page_up},
        {"[6~", key_page_down},
        {"[1;5D", key_ctrl_left},
        {"[1;5C", key_ctrl_right},
        {"[1;5H", key_ctrl_home},
        {"[1;5F", key_ctrl_end},
        {"[1;5~", key_ctrl_home},
        {"[4;5~", key_ctrl_end},
        {"[7^", key_ctrl_home},
        {"[8^", key_ctrl_end},
        {"Od", key_ctrl_left},
        {"Oc", key_ctrl_right},
        {"O5D", key_ctrl_left},
        {"[1;2D", key_left},
        {"[Z", key_shift_tab},
        {"OP", key_f1},
        {"OS", key_f1 + 3},
        {"[11~", key_f1},
        {"[15~", key_f1 + 4},
        {"[17~", key_f1 + 5},
        {"[21~", key_f1 + 9},
        {"[23~", key_f1 + 10},
        {"[24~", key_f12},
        {"[15;5~", key_f1 + 4},
        {"[1;2P", key_f1},
        {"[[A", key_f1},
        {"[[E", key_f1 + 4},
        {"OM", 13},
        {"Op", '0'},
        {"[1;5A", key_unknown},
        {"[1;3D", key_unknown},
        {"[3;5~", key_unknown},
        {"[9~", key_unknown},
        {"[E", key_unknown},
        {"[?1;2c", key_unknown},
    };
    for (const row& r : rows) {
        EXPECT_EQ(decode(sequence(r.bytes)), std::vector<int>{r.key}) << r.bytes;
    }
}

TEST(KeyDecoderTest, EscapeAloneAndAltCombinations) {
    EXPECT_EQ(decode({27, pause}), std::vector<int>{27});
    EXPECT_EQ(decode({27, 'x'}), std::vector<int>{key_alt + 'x'});
    // A second ESC within the wait makes the first Esc and begins the next key.
    EXPECT_EQ(decode({27, 27, pause}), (std::vector<int>{key_escape, key_escape}));
    EXPECT_EQ(decode({27, 27, 27, '[', 'D'}), (std::vector<int>{key_escape, key_escape, key_left}));
    EXPECT_EQ(decode({27, 27, 'x'}), (std::vector<int>{key_escape, key_alt + 'x'}));
    // Alt-[ and Alt-O look like the start of a sequence until the wait ends.
    EXPECT_EQ(decode({27, '[', pause}), std::vector<int>{key_alt + '['});
    EXPECT_EQ(decode({27, 'O', pause}), std::vector<int>{key_alt + 'O'});
    // A pause inside a longer sequence ends it as no key of ours.
    EXPECT_EQ(decode({27, '[', '1', pause}), std::vector<int>{key_unknown});
}

TEST(KeyDecoderTest, PlainBytesPassAndTheDecoderStartsAfreshAfterEveryKey) {
    EXPECT_EQ(decode({'a', 13, 0, 200, 255}), (std::vector<int>{'a', 13, 0, 200, 255}));
    EXPECT_EQ(decode(std::vector<int>{27, '[', 'D', '7', 27, pause, 27, 'O', 'B'}),
              (std::vector<int>{key_left, '7', 27, key_down}));
    // A control byte breaks a sequence off; an overlong one is read to its end.
    EXPECT_EQ(decode({27, '[', '1', 13, 'x'}), (std::vector<int>{key_unknown, 'x'}));
    std::vector<int> overlong = sequence("[11111111111111111111111111;5D");
    overlong.push_back('z');
    EXPECT_EQ(decode(overlong), (std::vector<int>{key_unknown, 'z'}));
}

}  // namespace
}  // namespace kestrune::testing
