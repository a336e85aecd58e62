// Does the private RSA operation take a time that depends on the private exponent's bits, or on
// the block it works on? A timing test in the style of dudect (Reparaz, Balasch and Verbauwhede,
// "Dude, is my code constant time?", 2017): time many calls on two classes of secret input, the
// classes interleaved at random, and compare the two distributions with Welch's t-test. |t| above
// about 4.5 says the classes can be told apart by time; below it, this many samples found nothing.
//
// Classes by exponent: private exponents of the same length for the same modulus and the same
// stream of random blocks: class 0 a fixed exponent of low weight (its top bit and its lowest bit
// set, nothing between), class 1 a fresh random exponent for every call. A variable-time square
// and multiply is much faster on class 0, so the same test run on the public (variable-time)
// way through the exponent shows that the test can see a leak.
//
// Classes by block: one key of each private kind (16, in CRT form, and 17), class 0 the same input
// block on every call, one below q, class 1 a fresh random block below n for every call. The CRT
// form reduces the block modulo p and q and recombines the halves; a time that follows the
// block's size or residues shows here.
//
// The AVX-512 IFMA powers, where the processor has them, on a 2048-bit key in CRT form: classes by
// block as above, by dP and dQ (class 0 sparse), and by p and q (class 0 of three set bits each).
//
//   consttime_check [samples per class, default 20000] [modulus bits, default 1024]
//
// Besides the raw samples, t is computed on samples cropped below a range of percentiles, as
// dudect does, since timing noise (interrupts, other processes) is one-sided.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <vector>

#include "crypto/bignum/bignum.h"
#include "crypto/bignum/kernels/bn_ifma.h"
#include "crypto/bignum/bn_internal.h"
#include "crypto/rsa/rsa.h"
#include "crypto/rsa/rsa_internal.h"

namespace {

std::mt19937_64 rng(20171);
int next_byte() { return static_cast<int>(rng() & 0xFF); }

struct Welch {
  double n[2] = {0, 0}, mean[2] = {0, 0}, m2[2] = {0, 0};
  void add(int c, double x) {
    n[c] += 1;
    const double d = x - mean[c];
    mean[c] += d / n[c];
    m2[c] += d * (x - mean[c]);
  }
  double t() const {
    const double v0 = m2[0] / (n[0] - 1), v1 = m2[1] / (n[1] - 1);
    return (mean[0] - mean[1]) / std::sqrt(v0 / n[0] + v1 / n[1]);
  }
};

struct Sample {
  int cls;
  double ns;
};

// The largest |t| over the raw samples and the samples cropped below each percentile.
double worst_t(const std::vector<Sample>& samples, double* raw_t) {
  std::vector<double> sorted;
  for (const Sample& s : samples) sorted.push_back(s.ns);
  std::sort(sorted.begin(), sorted.end());
  double worst = 0;
  for (double p : {1.0, 0.99, 0.95, 0.9, 0.8, 0.7, 0.5}) {
    const double limit = sorted[static_cast<size_t>(p * static_cast<double>(sorted.size() - 1))];
    Welch w;
    for (const Sample& s : samples)
      if (s.ns <= limit) w.add(s.cls, s.ns);
    const double t = w.t();
    if (p == 1.0) *raw_t = t;
    worst = std::max(worst, std::fabs(t));
  }
  return worst;
}

// The mean time of each class, in microseconds.
void means(const std::vector<Sample>& samples, double out[2]) {
  double sum[2] = {0, 0}, count[2] = {0, 0};
  for (const Sample& s : samples) {
    sum[s.cls] += s.ns;
    count[s.cls] += 1;
  }
  for (int c = 0; c < 2; ++c) out[c] = sum[c] / count[c] / 1000;
}

bignum* random_number(int32_t words, bool top_bit) {
  bignum* a = bn_reserve(nullptr, words);
  for (int32_t i = 0; i < words; ++i) a->words[i] = static_cast<uint32_t>(rng());
  if (top_bit) a->words[words - 1] |= 0x80000000u;
  a->length = words;
  bn_internal::normalise(a);
  return a;
}

// Prepares the inputs of one call of the class, makes the call, and returns the nanoseconds the
// call alone took.
using Operation = double (*)(int cls, const void* context);

template <typename Call>
double timed(Call call) {
  const auto t0 = std::chrono::steady_clock::now();
  call();
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count();
}

std::vector<Sample> measure(int per_class, Operation op, const void* context) {
  std::vector<Sample> samples;
  samples.reserve(2 * static_cast<size_t>(per_class));
  for (int i = 0; i < 2 * per_class; ++i) {
    const int cls = static_cast<int>(rng() & 1);
    samples.push_back({cls, op(cls, context)});
  }
  return samples;
}

// The engine on a fixed modulus: class 0 the sparse exponent, class 1 a random one.
struct EngineCase {
  bignum* modulus;
  bignum* sparse;
  bool constant_time;
};

double engine_op(int cls, const void* context) {
  const auto* c = static_cast<const EngineCase*>(context);
  const int32_t words = c->modulus->length;
  bignum* base = random_number(words - 1, false);
  bignum* exponent = cls == 0 ? bn_dup(c->sparse) : random_number(words, true);
  bignum* r = bn_reserve(nullptr, words);
  const double ns = timed([&] {
    bn_internal::mod_exp(base, exponent, c->modulus, c->constant_time, bn_internal::limb_path::automatic, &r);
  });
  bn_free(r);
  bn_free(base);
  bn_free(exponent);
  return ns;
}

// rsa_transform with two kind-17 blobs of the same modulus: the sparse d or a random d.
struct BlobCase {
  std::vector<uint8_t> sparse_blob, random_blob;
  size_t nb;
};

double blob_op(int cls, const void* context) {
  const auto* c = static_cast<const BlobCase*>(context);
  std::vector<uint8_t> block(c->nb);
  for (auto& b : block) b = static_cast<uint8_t>(rng());
  block[0] = 0;  // below n
  const uint8_t* blob = cls == 0 ? c->sparse_blob.data() : c->random_blob.data();
  return timed([&] { rsa_transform(blob, block.data()); });
}

// rsa_transform on one key: class 0 the fixed block, class 1 a fresh random block, both below n.
struct BlockCase {
  std::vector<uint8_t> blob, fixed;
  size_t nb;
};

double block_op(int cls, const void* context) {
  const auto* c = static_cast<const BlockCase*>(context);
  std::vector<uint8_t> block = c->fixed;
  if (cls == 1) {
    for (auto& b : block) b = static_cast<uint8_t>(rng());
    block[0] = 0;  // below n
  }
  return timed([&] { rsa_transform(c->blob.data(), block.data()); });
}

// rsa_transform of a kind-16 blob on one limb path: class c takes blob c, and class 0 the fixed
// block when there is one, else a fresh random block below n like class 1.
struct CrtCase {
  std::vector<uint8_t> blobs[2], fixed;
  size_t nb;
  bn_internal::limb_path path;
};

double crt_op(int cls, const void* context) {
  const auto* c = static_cast<const CrtCase*>(context);
  std::vector<uint8_t> block = c->fixed;
  if (cls == 1 || block.empty()) {
    block.resize(c->nb);
    for (auto& b : block) b = static_cast<uint8_t>(rng());
    block[0] = 0;  // below n
  }
  return timed([&] { rsa_internal::transform(c->blobs[cls].data(), block.data(), c->path); });
}

void report(const char* name, const std::vector<Sample>& samples) {
  double raw = 0, m[2];
  const double worst = worst_t(samples, &raw);
  means(samples, m);
  std::printf("%-44s mean %8.1f us / %8.1f us   t raw %8.2f   max |t| %8.2f   %s\n", name, m[0], m[1], raw, worst,
              worst > 4.5 ? "LEAKS" : "no leak found");
}

}  // namespace

int main(int argc, char** argv) {
  const int per_class = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int bits = argc > 2 ? std::atoi(argv[2]) : 1024;
  const int32_t words = bits / 32;
  std::printf("%d samples per class, %d-bit modulus; means are class 0 (sparse exponent) / class 1 (random)\n",
              per_class, bits);

  EngineCase engine{random_number(words, true), bn_reserve(nullptr, words), true};
  engine.modulus->words[0] |= 1;
  bignum* sparse = engine.sparse;
  for (int32_t i = 0; i < words; ++i) sparse->words[i] = 0;
  sparse->words[0] = 1;
  sparse->words[words - 1] = 0x80000000u;
  sparse->length = words;

  report("engine, constant-time way", measure(per_class, engine_op, &engine));
  engine.constant_time = false;
  report("engine, variable-time way (control)", measure(per_class / 4, engine_op, &engine));

  // A real key for rsa_transform; kind 17 takes d from its blob, so the sparse d is swapped in.
  uint8_t* key = rsa_generate(bits, 17, rsa_exponent_65537, nullptr, next_byte);
  BlobCase blobs;
  blobs.nb = static_cast<size_t>((bits + 7) / 8);
  blobs.random_blob.assign(key, key + 3 + 2 * blobs.nb);
  blobs.sparse_blob = blobs.random_blob;
  uint8_t* d = &blobs.sparse_blob[3 + blobs.nb];
  std::fill(d, d + blobs.nb, 0);
  d[0] = 0x80;
  d[blobs.nb - 1] = 1;
  std::free(key);
  report("rsa_transform, kind 17 (d)", measure(per_class, blob_op, &blobs));

  // One key in both private forms (the same draws give the same key), and one fixed block.
  std::printf("classes by block: means are class 0 (fixed block) / class 1 (random blocks)\n");
  BlockCase block_case;
  block_case.nb = static_cast<size_t>((bits + 7) / 8);
  // The fixed block lies below q (its top half zero), so the reductions modulo p and q have
  // nothing to take off it: the case where the variable-time way was seen to be fast.
  block_case.fixed.assign(block_case.nb, 0);
  for (size_t i = block_case.nb / 2 + 1; i < block_case.nb; ++i) block_case.fixed[i] = static_cast<uint8_t>(rng());
  for (int kind : {16, 17}) {
    rng.seed(20172);
    uint8_t* blob = rsa_generate(bits, kind, rsa_exponent_65537, nullptr, next_byte);
    const size_t size = kind == 16 ? 3 + 5 * static_cast<size_t>((bits + 15) / 16) : 3 + 2 * block_case.nb;
    block_case.blob.assign(blob, blob + size);
    std::free(blob);
    report(kind == 16 ? "rsa_transform, kind 16 (block)" : "rsa_transform, kind 17 (block)",
           measure(per_class, block_op, &block_case));
  }

  // The AVX-512 IFMA powers (which valgrind cannot run, so the constant-flow check does not see
  // them), on a 2048-bit key in CRT form, by block, by dP and dQ, and by p and q: class 0 the
  // same sparse values as above, p and q of three set bits each.
  if (bn_ifma::available()) {
    CrtCase ifma;
    ifma.nb = 256;
    ifma.path = bn_internal::limb_path::ifma;
    const size_t pb = 128;
    rng.seed(20173);
    uint8_t* blob = rsa_generate(2048, 16, rsa_exponent_65537, nullptr, next_byte);
    ifma.blobs[0].assign(blob, blob + 3 + 5 * pb);
    ifma.blobs[1] = ifma.blobs[0];
    std::free(blob);
    ifma.fixed.assign(ifma.nb, 0);
    for (size_t i = ifma.nb / 2 + 1; i < ifma.nb; ++i) ifma.fixed[i] = static_cast<uint8_t>(rng());
    std::printf("AVX-512 IFMA powers, 2048-bit key, kind 16: means are class 0 (fixed or sparse) / class 1\n");
    report("IFMA, kind 16 (block)", measure(per_class, crt_op, &ifma));
    ifma.fixed.clear();
    for (int field : {2, 3}) {  // dP, dQ
      uint8_t* at = &ifma.blobs[0][3 + field * pb];
      std::fill(at, at + pb, 0);
      at[0] = 0x80;
      at[pb - 1] = 1;
    }
    report("IFMA, kind 16 (dP, dQ)", measure(per_class, crt_op, &ifma));
    ifma.blobs[0] = ifma.blobs[1];
    for (int field : {0, 1}) {  // p = 2^1023 + 5, q = 2^1023 + 3
      uint8_t* at = &ifma.blobs[0][3 + field * pb];
      std::fill(at, at + pb, 0);
      at[0] = 0x80;
      at[pb - 1] = field == 0 ? 5 : 3;
    }
    report("IFMA, kind 16 (p, q)", measure(per_class, crt_op, &ifma));
  } else {
    std::printf("AVX-512 IFMA powers not checked: this processor lacks them\n");
  }

  bn_free(engine.modulus);
  bn_free(engine.sparse);
  return 0;
}
