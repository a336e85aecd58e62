// Prints des_engine_tables.h: what the constant-flow engine needs, derived from the standard's
// tables. Usage: des_sbox_gen > crypto/des/des_engine_tables.h
//
// - The S-boxes as networks of logic operations for the bit-sliced engine. Each output is built
//   by splitting on one input at a time (f = f0 ^ (v & (f0 ^ f1)) and its cheaper special cases:
//   an and, an or, an exclusive or), sharing every function already built, whether by the same
//   output or another; every order of the six inputs and four orders of the outputs are tried
//   and the smallest network is kept.
// - The wiring of the bit-sliced rounds: E, P, IP and IP^-1 as bit numbers.
// - The single-block tables: each S-box output bit as a 64-bit truth table, laid out so that a
//   rotation by the S-box input brings its bit into its place in the round function's output.
// - The AVX-512 single-block tables: the S-boxes packed two to a byte, and the bit gather that
//   picks their outputs and applies P and E (groups of independent blocks); and for each S-box
//   the lanes its outputs reach through P and E, and the arrangement of the lookups that lets an
//   affine transform gather each S-box's next input (the CBC chain).
// - The key schedule as bit gathers: for each round, where each round-key bit comes from.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "crypto/des/des_standard.h"

namespace {

using namespace des_standard;

constexpr uint64_t kAll = ~uint64_t{0};

// Truth table of input k (0 = b1, the most significant bit of the six) over the 64 inputs.
uint64_t input_table(int k) {
  uint64_t t = 0;
  for (int x = 0; x < 64; ++x)
    if ((x >> (5 - k)) & 1) t |= uint64_t{1} << x;
  return t;
}

int sbox_value(int box, int x) {
  int row = ((x >> 4) & 2) | (x & 1);
  int column = (x >> 1) & 15;
  return kSbox[box][row][column];
}

// Output j (0 = the most significant bit of the four) of an S-box as a truth table.
uint64_t output_table(int box, int j) {
  uint64_t t = 0;
  for (int x = 0; x < 64; ++x)
    if ((sbox_value(box, x) >> (3 - j)) & 1) t |= uint64_t{1} << x;
  return t;
}

enum class Op { input, not_, and_, andnot, or_, xor_ };

struct Node {
  Op op;
  int a, b;  // operand nodes; for an input, a is its number
};

struct Network {
  std::vector<Node> nodes;
  std::unordered_map<uint64_t, int> have;  // truth table -> node

  int add(uint64_t table, Op op, int a, int b) {
    nodes.push_back({op, a, b});
    int id = static_cast<int>(nodes.size()) - 1;
    have.emplace(table, id);
    return id;
  }
};

struct Builder {
  Network net;
  std::array<uint64_t, 6> inputs{};
  std::array<int, 6> order{};  // the inputs in the order they are split on

  Builder() {
    for (int k = 0; k < 6; ++k) {
      inputs[static_cast<size_t>(k)] = input_table(k);
      net.add(inputs[static_cast<size_t>(k)], Op::input, k, 0);
    }
  }

  int input_node(int k) { return k; }

  int get_not(uint64_t f) {
    auto it = net.have.find(f);
    if (it != net.have.end()) return it->second;
    return net.add(f, Op::not_, build(~f), 0);
  }

  // A node computing f, which is neither constant nor depends on anything but the inputs.
  int build(uint64_t f) {
    auto it = net.have.find(f);
    if (it != net.have.end()) return it->second;
    auto neg = net.have.find(~f);
    if (neg != net.have.end()) return net.add(f, Op::not_, neg->second, 0);
    for (int v : order) {
      uint64_t m = inputs[static_cast<size_t>(v)];
      int shift = 1 << (5 - v);
      uint64_t f0 = f & ~m, f1 = f & m;
      f0 |= f0 << shift;
      f1 |= f1 >> shift;
      if (f0 == f1) continue;  // f does not depend on v
      int x = input_node(v);
      if (f1 == 0) return net.add(f, Op::andnot, build(f0), x);
      if (f0 == 0) return net.add(f, Op::and_, build(f1), x);
      if (f1 == kAll) return net.add(f, Op::or_, build(f0), x);
      if (f0 == kAll) {
        // Sequenced, not two arguments: both add nodes, and the order of arguments is the
        // compiler's, which would make the output depend on it.
        const int not_v = get_not(~m);
        return net.add(f, Op::or_, build(f1), not_v);
      }
      if (f1 == ~f0) return net.add(f, Op::xor_, build(f0), x);
      // f = f0 ^ (v & g) or f = f1 ^ (~v & g) with g = f0 ^ f1: take the one whose parts are
      // already there, if either.
      uint64_t g = f0 ^ f1;
      bool have1 = net.have.count(f1) || net.have.count(~f1);
      bool have0 = net.have.count(f0) || net.have.count(~f0);
      if (have1 && !have0) {
        int low = build(f1);
        int masked = net.add(g & ~m, Op::andnot, build(g), x);
        return net.add(f, Op::xor_, low, masked);
      }
      int low = build(f0);
      int masked = net.add(g & m, Op::and_, build(g), x);
      return net.add(f, Op::xor_, low, masked);
    }
    return -1;  // constant: no S-box output is
  }
};

struct Result {
  Network net;
  std::array<int, 4> outputs{};
};

Result best_network(int box) {
  Result best;
  size_t best_size = SIZE_MAX;
  std::array<int, 6> order = {0, 1, 2, 3, 4, 5};
  do {
    for (int first = 0; first < 4; ++first) {
      Builder builder;
      builder.order = order;
      Result r;
      for (int i = 0; i < 4; ++i) {
        int j = (first + i) % 4;
        r.outputs[static_cast<size_t>(j)] = builder.build(output_table(box, j));
      }
      if (builder.net.nodes.size() < best_size) {
        best_size = builder.net.nodes.size();
        r.net = builder.net;
        best = r;
      }
    }
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

std::string operand(int id) { return id < 6 ? "x" + std::to_string(id) : "t" + std::to_string(id); }

int print_network(int box) {
  Result r = best_network(box);
  std::printf(
      "\ntemplate <typename W>\n"
      "TZ_DES_INLINE void sbox%d(const W& x0, const W& x1, const W& x2, const W& x3, const W& x4,\n"
      "                          const W& x5, W& y0, W& y1, W& y2, W& y3) {\n",
      box + 1);
  int ops = 0;
  for (size_t id = 6; id < r.net.nodes.size(); ++id) {
    const Node& n = r.net.nodes[id];
    std::string a = operand(n.a), b = operand(n.b), e;
    switch (n.op) {
      case Op::not_: e = "~" + a; break;
      case Op::and_: e = a + " & " + b; break;
      case Op::andnot: e = a + " & ~" + b; break;
      case Op::or_: e = a + " | " + b; break;
      case Op::xor_: e = a + " ^ " + b; break;
      case Op::input: break;
    }
    std::printf("  const W t%zu = %s;\n", id, e.c_str());
    ++ops;
  }
  for (int j = 0; j < 4; ++j) std::printf("  y%d ^= %s;\n", j, operand(r.outputs[static_cast<size_t>(j)]).c_str());
  std::printf("}\n");
  return ops;
}

// The 0-based FIPS bit of a 64-bit block, key or half as a bit of the word that a little-endian
// load of its 8 bytes gives.
int le_bit(int fips) { return 8 * (fips / 8) + 7 - fips % 8; }

// Where S-box output j (0 = most significant) of `box` lands in the round function's output in
// working form (P, then rotated left by one), as a bit number of the 32-bit word.
int working_position(int box, int j) {
  int source = 4 * box + j + 1;
  for (int k = 1; k <= 32; ++k)
    if (kP[k - 1] == source) return (33 - k) % 32;
  return -1;
}

// The output position (0-based, FIPS order within the half) P sends S-box output j of `box` to.
int p_position(int box, int j) {
  for (int k = 1; k <= 32; ++k)
    if (kP[k - 1] == 4 * box + j + 1) return k - 1;
  return -1;
}

// Prints `values` per_line to a line; as rows in braces of their own when `rows` is set.
void print_table(const char* comment, const char* decl, const std::vector<int>& values, int per_line,
                 bool rows = false) {
  if (*comment != 0) std::printf("\n// %s", comment);
  std::printf("\ninline constexpr %s = {\n", decl);
  for (size_t i = 0; i < values.size(); i += static_cast<size_t>(per_line)) {
    std::printf(rows ? "    {" : "   ");
    for (size_t k = i; k < i + static_cast<size_t>(per_line) && k < values.size(); ++k)
      std::printf(rows && k == i ? "%d," : " %d,", values[k]);
    std::printf(rows ? "},\n" : "\n");
  }
  std::printf("};\n");
}

// The S-box of each byte of the single-block index word: its low half holds the inputs of S7,
// S5, S3 and S1 from byte 0 up, its high half those of S8, S6, S4 and S2.
constexpr int kLaneBox[8] = {6, 4, 2, 0, 7, 5, 3, 1};

}  // namespace

int main() {
  std::printf(
      "// Generated by des_sbox_gen.cpp from the tables of FIPS 46-3; do not edit by hand.\n"
      "#ifndef TZ_CRYPTO_DES_DES_ENGINE_TABLES_H\n"
      "#define TZ_CRYPTO_DES_DES_ENGINE_TABLES_H\n\n"
      "#include <cstdint>\n\n"
      "#define TZ_DES_INLINE inline __attribute__((always_inline))\n\n"
      "namespace des_engine {\n\n"
      "// The S-boxes as logic networks: inputs x0 (the first, most significant bit) to x5, and the\n"
      "// four outputs (y0 the most significant) added by exclusive or into y0 to y3.\n");
  int total = 0;
  for (int box = 0; box < 8; ++box) total += print_network(box);
  std::fprintf(stderr, "des_sbox_gen: %d operations in the eight networks\n", total);

  std::vector<int> e, p, ip, fp(64), key_bit;
  for (int i = 0; i < 48; ++i) e.push_back(kE[i] - 1);
  for (int box = 0; box < 8; ++box)
    for (int j = 0; j < 4; ++j) p.push_back(p_position(box, j));
  for (int k = 0; k < 64; ++k) ip.push_back(le_bit(kIp[k] - 1));
  for (int k = 0; k < 64; ++k) fp[static_cast<size_t>(le_bit(kIp[k] - 1))] = k;
  // Round-key bit b is bit 5 - b % 6 of the byte of group b / 6; odd groups in the first word.
  for (int b = 0; b < 48; ++b) key_bit.push_back(32 * (b / 6 % 2) + 8 * (3 - b / 12) + 5 - b % 6);
  std::printf("\n// Bit-sliced wiring. A half's bits are numbered from 0 in FIPS order.\n");
  print_table("Index: S-box input (6 * box + j). Value: the bit of the half E takes it from.",
              "uint8_t kSliceE[48]", e, 12);
  print_table("Index: S-box output (4 * box + j). Value: the bit of the other half P adds it to.",
              "uint8_t kSliceP[32]", p, 16);
  print_table("Index: bit of L0 then R0. Value: the bit of the block's little-endian word it is.",
              "uint8_t kSliceIp[64]", ip, 16);
  print_table("Index: bit of the output's little-endian word. Value: the bit of R16 then L16.",
              "uint8_t kSliceFp[64]", fp, 16);
  print_table("Index: round-key bit (0-based). Value: its bit in a round's two words, first | second << 32.",
              "uint8_t kRoundKeyBit[48]", key_bit, 12);

  // Single block: a rotation right by x brings bit (x + p) % 64 of a table to bit p.
  std::printf(
      "\n// Index: S-box, output j. Value: its truth table turned so that rotating it right by the\n"
      "// S-box input brings the output to its bit of the round function's output in working form.\n"
      "inline constexpr uint64_t kRotateTables[8][4] = {\n");
  for (int box = 0; box < 8; ++box) {
    std::printf("    {");
    for (int j = 0; j < 4; ++j) {
      int position = working_position(box, j);
      uint64_t t = 0;
      for (int x = 0; x < 64; ++x)
        if ((sbox_value(box, x) >> (3 - j)) & 1) t |= uint64_t{1} << ((x + position) % 64);
      std::printf("0x%016llXu%s", static_cast<unsigned long long>(t), j < 3 ? ", " : "");
    }
    std::printf("},\n");
  }
  std::printf("};\n");
  std::printf(
      "\n// The same for 32-bit words: the halves for inputs 0-31 and 32-63, each turned by the bit's\n"
      "// place, so that rotating right by the input's low five bits brings the output there.\n"
      "inline constexpr uint32_t kRotateHalves[8][4][2] = {\n");
  for (int box = 0; box < 8; ++box) {
    std::printf("    {");
    for (int j = 0; j < 4; ++j) {
      int position = working_position(box, j);
      uint32_t h[2] = {0, 0};
      for (int x = 0; x < 64; ++x)
        if ((sbox_value(box, x) >> (3 - j)) & 1) h[x / 32] |= uint32_t{1} << ((x + position) % 32);
      std::printf("{0x%08Xu, 0x%08Xu}%s", h[0], h[1], j < 3 ? ", " : "");
    }
    std::printf("},\n");
  }
  std::printf("};\n");
  std::vector<int> positions;
  for (int box = 0; box < 8; ++box)
    for (int j = 0; j < 4; ++j) positions.push_back(working_position(box, j));
  print_table("Index: S-box, output j. Value: its bit in the round function's output in working form.",
              "uint8_t kWorkingBit[8][4]", positions, 4, true);

  // AVX-512: byte i of the index word looks up pair table i / 2, which holds the S-box of an
  // even byte in its low nibble and that of an odd byte in its high nibble.
  std::printf(
      "\n// Index: pair of bytes of the single-block index word, then the 6-bit input. Value: the\n"
      "// outputs of the even byte's S-box (low nibble) and the odd byte's (high nibble).\n"
      "alignas(64) inline constexpr uint8_t kPairTables[4][64] = {\n");
  for (int pair = 0; pair < 4; ++pair) {
    std::printf("    {");
    for (int x = 0; x < 64; ++x) {
      int v = sbox_value(kLaneBox[2 * pair], x) | sbox_value(kLaneBox[2 * pair + 1], x) << 4;
      std::printf("%s%d,", x % 16 == 0 ? "\n     " : " ", v);
    }
    std::printf("\n    },\n");
  }
  std::printf("};\n");
  // The gather writes the round function's output straight into the index word's layout: byte
  // i < 4 holds bits 8i + 4 to 8i + 9 of the half in working form (its rotation right by four),
  // byte i >= 4 bits 8(i - 4) to 8(i - 4) + 5; bits 6 and 7 of each byte are masked off.
  std::vector<int> gather(64, 0);
  for (int d = 0; d < 64; ++d) {
    int byte = d / 8, bit = d % 8;
    if (bit > 5) continue;
    int position = byte < 4 ? (8 * byte + bit + 4) % 32 : 8 * (byte - 4) + bit;
    for (int lane = 0; lane < 8; ++lane)
      for (int j = 0; j < 4; ++j)
        if (working_position(kLaneBox[lane], j) == position)
          gather[static_cast<size_t>(d)] = 8 * lane + 4 * (lane & 1) + 3 - j;
  }
  std::printf("\n// Index: bit of the index word (see kPairTables). Value: the bit of the looked-up bytes that\n"
              "// holds the round function's output bit that E puts there.");
  print_table("", "uint8_t kExpandGather[64]", gather, 16);

  // AVX-512 by columns: the halves are held with lane q's S-box input in every byte of qword q.
  // Lane q's input bits come from six different lanes; the lookups are arranged so that qword q
  // holds those six at bytes 7 - t (t the input bit) and the two lanes that feed nothing to q at
  // bytes 0 and 1. A lane's table byte has bit q set when its output reaches lane q, so one
  // affine transform (the arranged qword as its matrix, bit q of each byte selected) turns qword
  // q into lane q's next input, with zeros in bits 6 and 7.
  int feeder[8][6], feeder_bit[8][6], arrangement[8][8];
  for (int q = 0; q < 8; ++q) {
    bool used[8] = {};
    for (int t = 0; t < 6; ++t) {
      int position = q < 4 ? (8 * q + t + 4) % 32 : 8 * (q - 4) + t;
      for (int lane = 0; lane < 8; ++lane)
        for (int j = 0; j < 4; ++j)
          if (working_position(kLaneBox[lane], j) == position) {
            feeder[q][t] = lane;
            feeder_bit[q][t] = j;
          }
      if (used[feeder[q][t]]) {
        std::fprintf(stderr, "des_sbox_gen: lane %d takes two bits from lane %d\n", q, feeder[q][t]);
        return 1;
      }
      used[feeder[q][t]] = true;
      arrangement[q][7 - t] = feeder[q][t];
    }
    for (int lane = 0, at = 0; lane < 8; ++lane)
      if (!used[lane]) arrangement[q][at++] = lane;
  }
  std::printf(
      "\n// Index: lane of the index word (the table pair lane / 2, picked by bit 6), then its 6-bit\n"
      "// input. Value: bit q set when that output bit reaches lane q's input.\n"
      "alignas(64) inline constexpr uint8_t kColumnTables[8][64] = {\n");
  for (int lane = 0; lane < 8; ++lane) {
    std::printf("    {");
    for (int x = 0; x < 64; ++x) {
      int v = 0;
      for (int q = 0; q < 8; ++q)
        for (int t = 0; t < 6; ++t)
          if (feeder[q][t] == lane) v |= ((sbox_value(kLaneBox[lane], x) >> (3 - feeder_bit[q][t])) & 1) << q;
      std::printf("%s%d,", x % 16 == 0 ? "\n     " : " ", v);
    }
    std::printf("\n    },\n");
  }
  std::printf("};\n");
  // The halves are held as two 256-bit vectors, lanes 0-3 and lanes 4-7, qword k the lane k
  // (or 4 + k). A lookup of a pair's tables by either gives its lanes k in qword k, so the
  // shuffle that arranges the lookups reads two of them at once, pairs 0 and 1 or pairs 2 and 3:
  // lane k's lookup is byte 8 (k % 4) of the first, or of the second (32 on).
  std::vector<int> arranged;
  uint64_t first_half = 0;
  for (int q = 0; q < 8; ++q)
    for (int at = 0; at < 8; ++at) {
      int lane = arrangement[q][at];
      arranged.push_back(8 * (lane % 4) + 32 * (lane / 2 % 2));
      if (lane < 4) first_half |= uint64_t{1} << (8 * q + at);
    }
  print_table("Index: byte p of qword q of the lookups arranged for the transform. Value: the byte of\n"
              "// the two lookups (pairs 0 and 1, or 2 and 3) that it takes.",
              "uint8_t kColumnArranged[64]", arranged, 16);
  std::printf("\n// The bytes of the arranged lookups that lanes 0 to 3 fill.\n"
              "inline constexpr uint64_t kColumnFirstHalf = 0x%016llXu;\n",
              static_cast<unsigned long long>(first_half));

  // Schedule: round-key bit b of round n comes from key bit PC-1[p], p its PC-2 source rotated.
  std::printf(
      "\n// Index: round, then bit of its two words as first | second << 32. Value: the bit of the\n"
      "// key's little-endian word it comes from; 0 for the two top bits of each byte (masked off).\n"
      "inline constexpr uint8_t kScheduleGather[16][64] = {\n");
  std::vector<std::vector<int>> gathers(16, std::vector<int>(64, 0));
  for (int n = 0, rotation = 0; n < 16; ++n) {
    rotation += kShifts[n];
    for (int b = 0; b < 48; ++b) {
      int position = kPc2[b] - 1;
      int source = position + rotation;
      if (source >= (position < 28 ? 28 : 56)) source -= 28;
      gathers[static_cast<size_t>(n)][static_cast<size_t>(key_bit[static_cast<size_t>(b)])] =
          le_bit(kPc1[source] - 1);
    }
    std::printf("    {");
    for (int d = 0; d < 64; ++d)
      std::printf("%s%d,", d % 16 == 0 ? "\n     " : " ", gathers[static_cast<size_t>(n)][static_cast<size_t>(d)]);
    std::printf("\n    },\n");
  }
  std::printf("};\n");

  // The same gathers as groups of bits that move by the same rotation.
  std::printf(
      "\n// Each round's gather as masks of key bits that one rotation left puts in place; a mask of\n"
      "// zero ends a round's list.\n"
      "struct ScheduleGroup {\n  uint64_t mask;\n  uint32_t rotation;\n};\n");
  std::vector<std::vector<std::pair<uint64_t, int>>> groups(16);
  size_t longest = 0;
  for (int n = 0; n < 16; ++n) {
    uint64_t by_rotation[64] = {};
    for (int d = 0; d < 64; ++d) {
      if ((d % 8) >= 6) continue;
      int q = gathers[static_cast<size_t>(n)][static_cast<size_t>(d)];
      by_rotation[(d - q + 64) % 64] |= uint64_t{1} << q;
    }
    for (int r = 0; r < 64; ++r)
      if (by_rotation[r] != 0) groups[static_cast<size_t>(n)].push_back({by_rotation[r], r});
    longest = std::max(longest, groups[static_cast<size_t>(n)].size());
  }
  std::printf("inline constexpr int kScheduleGroups = %zu;\n", longest + 1);
  std::printf("inline constexpr ScheduleGroup kScheduleGroup[16][%zu] = {\n", longest + 1);
  for (int n = 0; n < 16; ++n) {
    std::printf("    {");
    for (size_t g = 0; g <= longest; ++g) {
      uint64_t mask = g < groups[static_cast<size_t>(n)].size() ? groups[static_cast<size_t>(n)][g].first : 0;
      int rot = g < groups[static_cast<size_t>(n)].size() ? groups[static_cast<size_t>(n)][g].second : 0;
      std::printf("%s{0x%016llXu, %d},", g % 3 == 0 ? "\n     " : " ", static_cast<unsigned long long>(mask), rot);
    }
    std::printf("\n    },\n");
  }
  std::printf("};\n\n}  // namespace des_engine\n\n#endif\n");
  return 0;
}
