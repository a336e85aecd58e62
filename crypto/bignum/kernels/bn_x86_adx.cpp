// The BMI2 and ADX kernels for 64-bit limbs on x86-64.
//
// Written as GCC extended inline assembly (a block per row, or per run of rows): compilers do not
// keep the two carry chains of adcx (CF) and adox (OF) apart when given _addcarryx_u64, and the
// chains are the point. A row r += a b runs the product's own chain (each low half plus the high
// half of the limb before) on CF and the sum into r on OF, so neither waits for the other. Inside
// a row the index lives in rcx, stepped by lea and tested by jrcxz, which leave both flags alone,
// so the chains run through the whole row. The products, squares and Montgomery reductions are
// rows; the vector sum and difference one adc or sbb chain. Each function carries a target
// attribute; the library is built with baseline flags and uses these only where the processor
// reports both features.
//
// Everything here runs in constant flow: trip counts come from the sizes alone, and no branch or
// address depends on a limb's value.
#include "crypto/bignum/kernels/bn_kernels.h"

#ifdef TZ_BN_HAVE_ADX_KERNELS

#include <cpuid.h>

#define TZ_ADX __attribute__((target("bmi2,adx")))

namespace {

using limb = uint64_t;

bool processor_has_adx() {
  unsigned a, b, c, d;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return (b & bit_BMI2) != 0 && (b & bit_ADX) != 0;
}

// One step of a row, with A and R the addresses of a[i] and r[i]: lo, NEXT = a[i] b; lo += HI
// + CF; lo += r[i] + OF; r[i] = lo. The high half waits in NEXT for the following step.
#define TZ_ADX_STEP(A, R, HI, NEXT)    \
  "mulx " A ", %[lo], %[" NEXT "]\n\t" \
  "adcx %[" HI "], %[lo]\n\t"          \
  "adox " R ", %[lo]\n\t"              \
  "mov %[lo], " R "\n\t"
// r = a OP b over n limbs with OP adc or sbb, the carry on CF through the whole vector: n mod 4
// single steps, then blocks of four. n may be 0.
#define TZ_ADX_VEC_STEP(OP, OFF) \
  "mov " OFF "(%[a]), %[t]\n\t"  \
  OP " " OFF "(%[b]), %[t]\n\t"  \
  "mov %[t], " OFF "(%[r])\n\t"
#define TZ_ADX_VEC(OP)                                                                 \
  "xor %k[t], %k[t]\n\t" /* CF = 0 */                                                  \
  "jrcxz 2f\n"                                                                         \
  "1:\n\t" TZ_ADX_VEC_STEP(OP, "0")                                                    \
  "lea 8(%[a]), %[a]\n\t"                                                              \
  "lea 8(%[b]), %[b]\n\t"                                                              \
  "lea 8(%[r]), %[r]\n\t"                                                              \
  "lea -1(%%rcx), %%rcx\n\t"                                                           \
  "jrcxz 2f\n\t"                                                                       \
  "jmp 1b\n"                                                                           \
  "2:\n\t"                                                                             \
  "mov %[blocks], %%rcx\n\t"                                                           \
  "jrcxz 4f\n"                                                                         \
  "3:\n\t" TZ_ADX_VEC_STEP(OP, "0") TZ_ADX_VEC_STEP(OP, "8") TZ_ADX_VEC_STEP(OP, "16") \
  TZ_ADX_VEC_STEP(OP, "24")                                                            \
  "lea 32(%[a]), %[a]\n\t"                                                             \
  "lea 32(%[b]), %[b]\n\t"                                                             \
  "lea 32(%[r]), %[r]\n\t"                                                             \
  "dec %%rcx\n\t" /* leaves CF alone */                                                \
  "jnz 3b\n"                                                                           \
  "4:\n\t"                                                                             \
  "mov $0, %k[t]\n\t"                                                                  \
  "adc %k[t], %k[t]\n\t"

#define TZ_ADX_VEC_FN(NAME, OP)                                                                 \
  TZ_ADX limb NAME(limb* r, const limb* a, const limb* b, size_t n) {                           \
    limb t;                                                                                     \
    size_t singles = n % 4;                                                                     \
    const size_t blocks = n / 4;                                                                \
    __asm__ volatile(TZ_ADX_VEC(OP)                                                             \
                     : [r] "+r"(r), [a] "+r"(a), [b] "+r"(b), "+c"(singles), [t] "=&r"(t)       \
                     : [blocks] "r"(blocks)                                                     \
                     : "cc", "memory");                                                         \
    return t;                                                                                   \
  }
TZ_ADX_VEC_FN(add_n, "adc")
TZ_ADX_VEC_FN(sub_n, "sbb")

// r[0 .. n) -= a b; returns the borrow out. The product's own chain runs on OF; the difference,
// formed as r + ~x + 1 since sbb would clobber OF, on CF. n mod 4 single steps, then blocks of
// four.
#define TZ_ADX_SUB_STEP(OFF, HI, NEXT)        \
  "mulx " OFF "(%[a]), %[lo], %[" NEXT "]\n\t" \
  "adox %[" HI "], %[lo]\n\t"                 \
  "not %[lo]\n\t"                             \
  "adcx " OFF "(%[r]), %[lo]\n\t"             \
  "mov %[lo], " OFF "(%[r])\n\t"
TZ_ADX limb submul_1(limb* r, const limb* a, size_t n, limb b) {
  limb hi, lo, t;
  size_t singles = n % 4;
  const size_t blocks = n / 4;
  __asm__ volatile(
      "xor %k[hi], %k[hi]\n\t" /* no carry limb, CF = OF = 0 */
      "stc\n\t"                /* the + 1 of r + ~x + 1 */
      "jrcxz 2f\n"
      "1:\n\t" TZ_ADX_SUB_STEP("0", "hi", "t")
      "mov %[t], %[hi]\n\t"
      "lea 8(%[a]), %[a]\n\t"
      "lea 8(%[r]), %[r]\n\t"
      "lea -1(%%rcx), %%rcx\n\t"
      "jrcxz 2f\n\t"
      "jmp 1b\n"
      "2:\n\t"
      "mov %[blocks], %%rcx\n\t"
      "jrcxz 4f\n"
      "3:\n\t" TZ_ADX_SUB_STEP("0", "hi", "t") TZ_ADX_SUB_STEP("8", "t", "hi") TZ_ADX_SUB_STEP("16", "hi", "t")
          TZ_ADX_SUB_STEP("24", "t", "hi")
      "lea 32(%[a]), %[a]\n\t"
      "lea 32(%[r]), %[r]\n\t"
      "lea -1(%%rcx), %%rcx\n\t"
      "jrcxz 4f\n\t"
      "jmp 3b\n"
      "4:\n\t"
      "mov $0, %k[t]\n\t"
      "adox %[t], %[hi]\n\t" /* the product chain's last carry */
      "cmc\n\t"              /* CF clear means the difference borrowed */
      "adcx %[t], %[hi]\n\t"
      : [r] "+r"(r), [a] "+r"(a), "+c"(singles), [hi] "=&r"(hi), [lo] "=&r"(lo), [t] "=&r"(t)
      : "d"(b), [blocks] "r"(blocks)
      : "cc", "memory");
  return hi;
}

// Rows of n steps, r[j .. j + n) += a[0 .. n) y_j. rcx indexes a and the row from their ends,
// counting up to zero; the first n mod 8 steps are straight code (each routine is made once for
// each remainder), the rest blocks of eight. Both chains close at the end of a row, so a loop over
// rows may use ordinary flags.
#define TZ_ADX_R(J, HI, NEXT) TZ_ADX_STEP(#J "*8(%[a],%%rcx,8)", #J "*8(%[r],%%rcx,8)", HI, NEXT)
#define TZ_ADX_REM0 ""
#define TZ_ADX_REM1 TZ_ADX_R(0, "hi", "t") "mov %[t], %[hi]\n\t"
#define TZ_ADX_REM2 TZ_ADX_R(0, "hi", "t") TZ_ADX_R(1, "t", "hi")
#define TZ_ADX_REM3 TZ_ADX_REM2 TZ_ADX_R(2, "hi", "t") "mov %[t], %[hi]\n\t"
#define TZ_ADX_REM4 TZ_ADX_REM2 TZ_ADX_R(2, "hi", "t") TZ_ADX_R(3, "t", "hi")
#define TZ_ADX_REM5 TZ_ADX_REM4 TZ_ADX_R(4, "hi", "t") "mov %[t], %[hi]\n\t"
#define TZ_ADX_REM6 TZ_ADX_REM4 TZ_ADX_R(4, "hi", "t") TZ_ADX_R(5, "t", "hi")
#define TZ_ADX_REM7 TZ_ADX_REM6 TZ_ADX_R(6, "hi", "t") "mov %[t], %[hi]\n\t"

// One row with rdx = y_j, r and a at the ends of the row and of a, negn = -n; leaves the carry
// out in hi and rcx = 0.
#define TZ_ADX_ROW_BODY(REM)                                                                           \
  "mov %[negn], %%rcx\n\t"                                                                             \
  "xor %k[hi], %k[hi]\n\t" /* no carry limb, CF = OF = 0 */                                            \
  TZ_ADX_REM##REM "lea " #REM "(%%rcx), %%rcx\n\t"                                                     \
  "jmp 3f\n"                                                                                           \
  "2:\n\t" TZ_ADX_R(0, "hi", "t") TZ_ADX_R(1, "t", "hi") TZ_ADX_R(2, "hi", "t") TZ_ADX_R(3, "t", "hi") \
  TZ_ADX_R(4, "hi", "t") TZ_ADX_R(5, "t", "hi") TZ_ADX_R(6, "hi", "t") TZ_ADX_R(7, "t", "hi")          \
  "lea 8(%%rcx), %%rcx\n"                                                                              \
  "3:\n\t"                                                                                             \
  "jrcxz 4f\n\t"                                                                                       \
  "jmp 2b\n"                                                                                           \
  "4:\n\t"                                                                                             \
  "adcx %%rcx, %[hi]\n\t"                                                                              \
  "adox %%rcx, %[hi]\n\t"

// One row, y = b, returning the carry out. r_end = r + n, a_end = a + n; n >= 1.
#define TZ_ADX_ADDMUL_1(REM)                                                     \
  TZ_ADX limb addmul_1_##REM(limb* r_end, const limb* a_end, size_t n, limb b) { \
    limb hi, lo, t;                                                              \
    const limb negn = 0 - n;                                                     \
    __asm__ volatile(TZ_ADX_ROW_BODY(REM)                                        \
                     : [hi] "=&r"(hi), [lo] "=&r"(lo), [t] "=&r"(t)              \
                     : [r] "r"(r_end), [a] "r"(a_end), [negn] "r"(negn), "d"(b)  \
                     : "rcx", "cc", "memory");                                   \
    return hi;                                                                   \
  }
// Product rows: y_j = b[j], the carry to r[j + n]. r_end = r + n, a_end = a + n; rows >= 1.
#define TZ_ADX_MUL_ROWS(REM)                                                                            \
  TZ_ADX void mul_rows_##REM(limb* r_end, const limb* a_end, size_t n, const limb* b, size_t rows) {    \
    limb hi, lo, t;                                                                                     \
    const limb negn = 0 - n;                                                                            \
    __asm__ volatile("1:\n\t"                                                                           \
                     "mov (%[b]), %%rdx\n\t" TZ_ADX_ROW_BODY(REM) "mov %[hi], (%[r])\n\t"               \
                     "lea 8(%[b]), %[b]\n\t"                                                            \
                     "lea 8(%[r]), %[r]\n\t"                                                            \
                     "dec %[rows]\n\t"                                                                  \
                     "jnz 1b\n\t"                                                                       \
                     : [r] "+r"(r_end), [b] "+r"(b), [rows] "+r"(rows), [hi] "=&r"(hi), [lo] "=&r"(lo), \
                       [t] "=&r"(t)                                                                     \
                     : [a] "r"(a_end), [negn] "r"(negn)                                                 \
                     : "rcx", "rdx", "cc", "memory");                                                   \
  }
// Reduction rows: y_j = t[j] k, which clears t[j]; the carry goes there. t_end = t + n, m_end =
// m + n; n rows.
#define TZ_ADX_REDC_ROWS(REM)                                                                           \
  TZ_ADX void redc_rows_##REM(limb* t_end, const limb* m_end, size_t n, limb k) {                       \
    limb hi, lo, t;                                                                                     \
    const limb negn = 0 - n;                                                                            \
    size_t rows = n;                                                                                    \
    __asm__ volatile("1:\n\t"                                                                           \
                     "mov (%[r],%[negn],8), %%rdx\n\t"                                                  \
                     "imul %[k], %%rdx\n\t" TZ_ADX_ROW_BODY(REM) "mov %[hi], (%[r],%[negn],8)\n\t"      \
                     "lea 8(%[r]), %[r]\n\t"                                                            \
                     "dec %[rows]\n\t"                                                                  \
                     "jnz 1b\n\t"                                                                       \
                     : [r] "+r"(t_end), [rows] "+r"(rows), [hi] "=&r"(hi), [lo] "=&r"(lo), [t] "=&r"(t) \
                     : [a] "r"(m_end), [negn] "r"(negn), [k] "r"(k)                                     \
                     : "rcx", "rdx", "cc", "memory");                                                   \
  }
#define TZ_ADX_FOR_EACH_REM(X) X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7)
TZ_ADX_FOR_EACH_REM(TZ_ADX_ADDMUL_1)
TZ_ADX_FOR_EACH_REM(TZ_ADX_MUL_ROWS)
TZ_ADX_FOR_EACH_REM(TZ_ADX_REDC_ROWS)

// Sixteen limbs (the halves of a 2048-bit key) as straight rows: no index, no jumps inside a
// row. A and R are the bases of the row; AFTER1 runs after the second step; the carry out is left
// in hi.
#define TZ_ADX_S(J, HI, NEXT) TZ_ADX_STEP(#J "*8(%[a])", #J "*8(%[r])", HI, NEXT)
// TZ_ADX_Tj: the steps j .. 15 of such a row; the first step's HI must be zero.
#define TZ_ADX_T15 TZ_ADX_S(15, "t", "hi")
#define TZ_ADX_T14 TZ_ADX_S(14, "hi", "t") TZ_ADX_T15
#define TZ_ADX_T13 TZ_ADX_S(13, "t", "hi") TZ_ADX_T14
#define TZ_ADX_T12 TZ_ADX_S(12, "hi", "t") TZ_ADX_T13
#define TZ_ADX_T11 TZ_ADX_S(11, "t", "hi") TZ_ADX_T12
#define TZ_ADX_T10 TZ_ADX_S(10, "hi", "t") TZ_ADX_T11
#define TZ_ADX_T9 TZ_ADX_S(9, "t", "hi") TZ_ADX_T10
#define TZ_ADX_T8 TZ_ADX_S(8, "hi", "t") TZ_ADX_T9
#define TZ_ADX_T7 TZ_ADX_S(7, "t", "hi") TZ_ADX_T8
#define TZ_ADX_T6 TZ_ADX_S(6, "hi", "t") TZ_ADX_T7
#define TZ_ADX_T5 TZ_ADX_S(5, "t", "hi") TZ_ADX_T6
#define TZ_ADX_T4 TZ_ADX_S(4, "hi", "t") TZ_ADX_T5
#define TZ_ADX_T3 TZ_ADX_S(3, "t", "hi") TZ_ADX_T4
#define TZ_ADX_T2 TZ_ADX_S(2, "hi", "t") TZ_ADX_T3
#define TZ_ADX_T1 TZ_ADX_S(1, "t", "hi") TZ_ADX_T2
#define TZ_ADX_ROW16_END      \
  "mov $0, %k[lo]\n\t"        \
  "adcx %[lo], %[hi]\n\t"     \
  "adox %[lo], %[hi]\n\t"
// STEP0 is the first step, TZ_ADX_S(0, "hi", "t") or one that leaves out its store.
#define TZ_ADX_ROW16(STEP0, AFTER1) \
  "xor %k[hi], %k[hi]\n\t" STEP0 TZ_ADX_S(1, "t", "hi") AFTER1 TZ_ADX_T2 TZ_ADX_ROW16_END

// Product rows for 16 limbs, as mul_rows: r[j .. j + 16) += a b[j], the carry to r[j + 16].
TZ_ADX void mul_rows_16(limb* r, const limb* a, const limb* b, size_t rows) {
  limb hi, lo, t;
  __asm__ volatile("1:\n\t"
                   "mov (%[b]), %%rdx\n\t" TZ_ADX_ROW16(TZ_ADX_S(0, "hi", "t"), "") "mov %[hi], 128(%[r])\n\t"
                   "lea 8(%[b]), %[b]\n\t"
                   "lea 8(%[r]), %[r]\n\t"
                   "dec %[rows]\n\t"
                   "jnz 1b\n\t"
                   : [r] "+r"(r), [b] "+r"(b), [rows] "+r"(rows), [hi] "=&r"(hi), [lo] "=&r"(lo), [t] "=&r"(t)
                   : [a] "r"(a)
                   : "rdx", "cc", "memory");
}
// Reduction rows for 16 limbs, as redc_rows. A row's second step completes the limb that sets the
// next row's multiplier; it is kept in a register (next), so the next row need not wait for it to
// go through memory. The first step's sum is zero and its limb takes the carry: it stores nothing.
TZ_ADX void redc_rows_16(limb* r, const limb* a, limb k) {
  limb hi, lo, t, next;
  size_t rows = 16;
  __asm__ volatile("mov (%[r]), %[next]\n"
                   "1:\n\t"
                   "mov %[next], %%rdx\n\t"
                   "imul %[k], %%rdx\n\t" TZ_ADX_ROW16(
                       "mulx (%[a]), %[lo], %[t]\n\t"
                       "adcx %[hi], %[lo]\n\t"
                       "adox (%[r]), %[lo]\n\t",
                       "mov %[lo], %[next]\n\t") "mov %[hi], (%[r])\n\t"
                   "lea 8(%[r]), %[r]\n\t"
                   "dec %[rows]\n\t"
                   "jnz 1b\n\t"
                   : [r] "+r"(r), [rows] "+r"(rows), [hi] "=&r"(hi), [lo] "=&r"(lo), [t] "=&r"(t),
                     [next] "=&r"(next)
                   : [a] "r"(a), [k] "r"(k)
                   : "rdx", "cc", "memory");
}

// The cross products of a 16-limb square: row i adds a[i + 1 .. 16) a[i] at r[2i + 1], the
// steps i + 1 .. 15 of a row based at r + i, and puts its carry at r[i + 16].
#define TZ_ADX_SQR_ROW(I, ZERO, FIRST)                                                     \
  "mov " #I "*8(%[a]), %%rdx\n\t"                                                          \
  "xor %k[" ZERO "], %k[" ZERO "]\n\t" FIRST TZ_ADX_ROW16_END "mov %[hi], 128(%[r])\n\t" \
  "lea 8(%[r]), %[r]\n\t"
TZ_ADX void sqr_rows_16(limb* r, const limb* a) {
  limb hi, lo, t;
  __asm__ volatile(TZ_ADX_SQR_ROW(0, "t", TZ_ADX_T1) TZ_ADX_SQR_ROW(1, "hi", TZ_ADX_T2)
                       TZ_ADX_SQR_ROW(2, "t", TZ_ADX_T3) TZ_ADX_SQR_ROW(3, "hi", TZ_ADX_T4)
                           TZ_ADX_SQR_ROW(4, "t", TZ_ADX_T5) TZ_ADX_SQR_ROW(5, "hi", TZ_ADX_T6)
                               TZ_ADX_SQR_ROW(6, "t", TZ_ADX_T7) TZ_ADX_SQR_ROW(7, "hi", TZ_ADX_T8)
                                   TZ_ADX_SQR_ROW(8, "t", TZ_ADX_T9) TZ_ADX_SQR_ROW(9, "hi", TZ_ADX_T10)
                                       TZ_ADX_SQR_ROW(10, "t", TZ_ADX_T11) TZ_ADX_SQR_ROW(11, "hi", TZ_ADX_T12)
                                           TZ_ADX_SQR_ROW(12, "t", TZ_ADX_T13) TZ_ADX_SQR_ROW(13, "hi", TZ_ADX_T14)
                                               TZ_ADX_SQR_ROW(14, "t", TZ_ADX_T15)
                   : [r] "+r"(r), [hi] "=&r"(hi), [lo] "=&r"(lo), [t] "=&r"(t)
                   : [a] "r"(a)
                   : "rdx", "cc", "memory");
}

using addmul_1_fn = limb (*)(limb*, const limb*, size_t, limb);
constexpr addmul_1_fn addmul_1_rows[8] = {addmul_1_0, addmul_1_1, addmul_1_2, addmul_1_3,
                                          addmul_1_4, addmul_1_5, addmul_1_6, addmul_1_7};
using mul_rows_fn = void (*)(limb*, const limb*, size_t, const limb*, size_t);
constexpr mul_rows_fn mul_rows[8] = {mul_rows_0, mul_rows_1, mul_rows_2, mul_rows_3,
                                     mul_rows_4, mul_rows_5, mul_rows_6, mul_rows_7};
using redc_rows_fn = void (*)(limb*, const limb*, size_t, limb);
constexpr redc_rows_fn redc_rows[8] = {redc_rows_0, redc_rows_1, redc_rows_2, redc_rows_3,
                                       redc_rows_4, redc_rows_5, redc_rows_6, redc_rows_7};

TZ_ADX limb addmul_1(limb* r, const limb* a, size_t n, limb b) { return addmul_1_rows[n % 8](r + n, a + n, n, b); }

TZ_ADX void mul_basecase(limb* r, const limb* a, size_t na, const limb* b, size_t nb) {
  for (size_t i = 0; i < na; ++i) r[i] = 0;
  if (na == 16)
    mul_rows_16(r, a, b, nb);
  else
    mul_rows[na % 8](r + na, a + na, na, b, nb);
}

// Cross products once, as rows; then one pass doubles them (each limb added to itself on the CF
// chain, which carries the bit shifted out) and adds the squares of the limbs on the diagonal
// (on the OF chain).
TZ_ADX void sqr_basecase(limb* r, const limb* a, size_t n) {
  for (size_t i = 0; i < n; ++i) r[i] = 0;
  r[2 * n - 1] = 0;
  if (n == 16)
    sqr_rows_16(r, a);
  else
    for (size_t i = 0; i + 1 < n; ++i) r[n + i] = addmul_1(r + 2 * i + 1, a + i + 1, n - 1 - i, a[i]);
  limb lo, hi, x0, x1;
  __asm__ volatile(
      "xor %k[lo], %k[lo]\n"
      "1:\n\t"
      "mov (%[a]), %%rdx\n\t"
      "mulx %%rdx, %[lo], %[hi]\n\t"
      "mov (%[r]), %[x0]\n\t"
      "mov 8(%[r]), %[x1]\n\t"
      "adcx %[x0], %[x0]\n\t"
      "adcx %[x1], %[x1]\n\t"
      "adox %[lo], %[x0]\n\t"
      "adox %[hi], %[x1]\n\t"
      "mov %[x0], (%[r])\n\t"
      "mov %[x1], 8(%[r])\n\t"
      "lea 8(%[a]), %[a]\n\t"
      "lea 16(%[r]), %[r]\n\t"
      "lea -1(%%rcx), %%rcx\n\t"
      "jrcxz 2f\n\t"
      "jmp 1b\n"
      "2:\n\t"
      : [r] "+r"(r), [a] "+r"(a), "+c"(n), [lo] "=&r"(lo), [hi] "=&r"(hi), [x0] "=&r"(x0), [x1] "=&r"(x1)
      :
      : "rdx", "cc", "memory");
}

// Montgomery reduction of the 2n-limb t (below m B^n): r = t B^-n mod m. Row i adds q m B^i with
// q chosen to clear limb i, and leaves its carry out, which belongs n limbs up, in the limb it
// cleared; one sum adds them all at the end. r may overlap neither m nor t.
TZ_ADX void redc(limb* r, limb* t, const limb* m, size_t n, limb k, bool constant_time) {
  if (n == 16)
    redc_rows_16(t, m, k);
  else
    redc_rows[n % 8](t + n, m + n, n, k);
  const limb top = add_n(t + n, t + n, t, n);
  // The result is t's top half, below 2m: less m when that does not borrow or top is set, chosen
  // by a mask (whatever constant_time says: the branch would save nothing).
  (void)constant_time;
  const limb borrow = sub_n(t, t + n, m, n);
  limb keep_difference = 0 - (top | (borrow ^ 1));
  __asm__("" : "+r"(keep_difference));  // a mask, not a boolean to branch on
  for (size_t i = 0; i < n; ++i) r[i] = (t[i] & keep_difference) | (t[n + i] & ~keep_difference);
}

TZ_ADX void mont_mul(limb* r, const limb* a, const limb* b, const limb* m, size_t n, limb k, bool constant_time,
                     limb* tmp) {
  mul_basecase(tmp, a, n, b, n);
  redc(r, tmp, m, n, k, constant_time);
}

TZ_ADX void mont_sqr(limb* r, const limb* a, const limb* m, size_t n, limb k, bool constant_time, limb* tmp) {
  sqr_basecase(tmp, a, n);
  redc(r, tmp, m, n, k, constant_time);
}

// Measured against the basecases on an AMD Zen 4: Karatsuba's method wins for products from the
// 24 limbs the limb layer allows, and for squares, whose basecase forms half the products, from
// about 40.
constexpr size_t karatsuba_from = 24;
constexpr size_t karatsuba_sqr_from = 40;

constexpr bn_kernels::set<limb> kernels = {&mul_basecase,
                                               &sqr_basecase,
                                               &addmul_1,
                                               &submul_1,
                                               &add_n,
                                               &sub_n,
                                               &mont_mul,
                                               &mont_sqr,
                                               karatsuba_from,
                                               karatsuba_sqr_from,
                                               "adx"};

}  // namespace

const bn_kernels::set<uint64_t>* bn_kernels::adx_set() {
  static const bool available = processor_has_adx();
  return available ? &kernels : nullptr;
}

const bn_kernels::set<uint64_t>& bn_kernels::adx_kernels() { return kernels; }

#endif
