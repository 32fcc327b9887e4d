#pragma once

// The model's time step written once over a vector type, included by one translation unit per
// instruction set (each compiled with its own -m flags, never with FMA). Everything here has
// internal linkage so no copy built for a wider unit can be picked by the linker for another path.

#include "RT_LSTMKernels.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#ifndef QM_PHASED_CELLS
#define QM_PHASED_CELLS 0
#endif

#if QM_MODEL_X86_64
#include <immintrin.h>
#elif QM_MODEL_ARM64
#include <arm_neon.h>
#endif

namespace
{
struct NoHalf
{
};

// Four lanes in plain C++: the path of processors without one of their own, and a check that the
// step needs nothing but these operations. Each lane rounds exactly like a vector lane.
struct ScalarVec4
{
    struct Reg
    {
        float lane[4];
    };
    struct Mask
    {
        bool lane[4];
    };
    using Half = NoHalf;
    static constexpr int width = 4;

    template <typename Fn>
    static Reg eachLane (Fn&& fn)
    {
        Reg result;
        for (int l = 0; l < 4; ++l)
            result.lane[l] = fn (l);
        return result;
    }

    template <typename Fn>
    static Mask eachLaneTest (Fn&& fn)
    {
        Mask result;
        for (int l = 0; l < 4; ++l)
            result.lane[l] = fn (l);
        return result;
    }

    static Reg load (const float* p)
    {
        return eachLane ([p] (int l) { return p[l]; });
    }
    static void store (float* p, Reg v)
    {
        for (int l = 0; l < 4; ++l)
            p[l] = v.lane[l];
    }
    static Reg broadcast (float x)
    {
        return eachLane ([x] (int) { return x; });
    }
    static Reg zero() { return broadcast (0.0f); }
    static Reg add (Reg a, Reg b)
    {
        return eachLane ([&] (int l) { return a.lane[l] + b.lane[l]; });
    }
    static Reg sub (Reg a, Reg b)
    {
        return eachLane ([&] (int l) { return a.lane[l] - b.lane[l]; });
    }
    static Reg mul (Reg a, Reg b)
    {
        return eachLane ([&] (int l) { return a.lane[l] * b.lane[l]; });
    }
    static Reg div (Reg a, Reg b)
    {
        return eachLane ([&] (int l) { return a.lane[l] / b.lane[l]; });
    }
    static Mask greaterOrEqual (Reg a, Reg b)
    {
        return eachLaneTest ([&] (int l) { return a.lane[l] >= b.lane[l]; });
    }
    static Mask lessOrEqual (Reg a, Reg b)
    {
        return eachLaneTest ([&] (int l) { return a.lane[l] <= b.lane[l]; });
    }
    static Mask less (Reg a, Reg b)
    {
        return eachLaneTest ([&] (int l) { return a.lane[l] < b.lane[l]; });
    }
    static Reg select (Mask m, Reg ifTrue, Reg ifFalse)
    {
        return eachLane ([&] (int l) { return m.lane[l] ? ifTrue.lane[l] : ifFalse.lane[l]; });
    }
    static Reg zeroWhere (Mask m, Reg v) { return select (m, zero(), v); }
    static Reg abs (Reg a)
    {
        return eachLane ([&] (int l) { return std::fabs (a.lane[l]); });
    }
    static Reg withSignOf (Reg magnitude, Reg signSource)
    {
        return eachLane ([&] (int l) { return std::copysign (magnitude.lane[l], signSource.lane[l]); });
    }

    // Ties to even (the default rounding mode); values no int32 holds give INT32_MIN, as on x86.
    template <bool inverse = false>
    static void roundAndScale (Reg x, Reg& n, Reg& twoToN)
    {
        for (int l = 0; l < 4; ++l)
        {
            const float rounded = std::nearbyint (x.lane[l]);
            const auto exponent = std::fabs (rounded) < 2147483648.0f ? static_cast<std::int32_t> (rounded) : INT32_MIN;
            const auto biased =
                inverse ? 127u - static_cast<std::uint32_t> (exponent) : static_cast<std::uint32_t> (exponent) + 127u;
            const auto bits = biased << 23;
            n.lane[l] = static_cast<float> (exponent);
            std::memcpy (&twoToN.lane[l], &bits, sizeof (float));
        }
    }
};

#if QM_MODEL_X86_64
struct Vec4
{
    using Reg = __m128;
    using Mask = __m128;
    using Half = NoHalf;
    static constexpr int width = 4;
    static constexpr int registerCount = 16;

    static Reg load (const float* p) { return _mm_loadu_ps (p); }
    // Opaque to the optimiser: a value used twice is loaded once rather than folded into both users.
    static Reg inRegister (Reg v)
    {
        asm("" : "+x"(v));
        return v;
    }
    static void store (float* p, Reg v) { _mm_storeu_ps (p, v); }
    static Reg broadcast (float x) { return _mm_set1_ps (x); }
    static Reg zero() { return _mm_setzero_ps(); }
    static Reg add (Reg a, Reg b) { return _mm_add_ps (a, b); }
    static Reg sub (Reg a, Reg b) { return _mm_sub_ps (a, b); }
    static Reg mul (Reg a, Reg b) { return _mm_mul_ps (a, b); }
    static Reg div (Reg a, Reg b) { return _mm_div_ps (a, b); }
    static Mask greaterOrEqual (Reg a, Reg b) { return _mm_cmpge_ps (a, b); }
    static Mask lessOrEqual (Reg a, Reg b) { return _mm_cmple_ps (a, b); }
    static Mask less (Reg a, Reg b) { return _mm_cmplt_ps (a, b); }
    static Reg select (Mask m, Reg ifTrue, Reg ifFalse)
    {
        return _mm_or_ps (_mm_and_ps (m, ifTrue), _mm_andnot_ps (m, ifFalse));
    }
    static Reg zeroWhere (Mask m, Reg v) { return _mm_andnot_ps (m, v); }
    static Reg signBits() { return _mm_castsi128_ps (_mm_set1_epi32 (static_cast<int> (0x80000000u))); }
    static Reg abs (Reg a) { return _mm_andnot_ps (signBits(), a); }
    static Reg withSignOf (Reg magnitude, Reg signSource)
    {
        return _mm_or_ps (abs (magnitude), _mm_and_ps (signBits(), signSource));
    }

    // n rounded to nearest (ties to even, the default rounding mode) and the float 2^n (2^-n when
    // inverse) made from its bits.
    template <bool inverse = false>
    static void roundAndScale (Reg x, Reg& n, Reg& twoToN)
    {
        const auto rounded = _mm_cvtps_epi32 (x);
        const auto bias = _mm_set1_epi32 (127);
        n = _mm_cvtepi32_ps (rounded);
        twoToN = _mm_castsi128_ps (
            _mm_slli_epi32 (inverse ? _mm_sub_epi32 (bias, rounded) : _mm_add_epi32 (rounded, bias), 23));
    }
};

#if defined(__AVX2__)
struct Vec8
{
    using Reg = __m256;
    using Mask = __m256;
    using Half = Vec4;
    static constexpr int width = 8;
    static constexpr int registerCount = 16;

    static Reg load (const float* p) { return _mm256_loadu_ps (p); }
    static Reg inRegister (Reg v)
    {
        asm("" : "+x"(v));
        return v;
    }
    static void store (float* p, Reg v) { _mm256_storeu_ps (p, v); }
    static Reg broadcast (float x) { return _mm256_set1_ps (x); }
    static Reg zero() { return _mm256_setzero_ps(); }
    static Reg add (Reg a, Reg b) { return _mm256_add_ps (a, b); }
    static Reg sub (Reg a, Reg b) { return _mm256_sub_ps (a, b); }
    static Reg mul (Reg a, Reg b) { return _mm256_mul_ps (a, b); }
    static Reg div (Reg a, Reg b) { return _mm256_div_ps (a, b); }
    static Mask greaterOrEqual (Reg a, Reg b) { return _mm256_cmp_ps (a, b, _CMP_GE_OQ); }
    static Mask lessOrEqual (Reg a, Reg b) { return _mm256_cmp_ps (a, b, _CMP_LE_OQ); }
    static Mask less (Reg a, Reg b) { return _mm256_cmp_ps (a, b, _CMP_LT_OQ); }
    static Reg select (Mask m, Reg ifTrue, Reg ifFalse) { return _mm256_blendv_ps (ifFalse, ifTrue, m); }
    // A comparison's mask is all ones or all zeros per lane: one and-not, where the compiler would turn
    // a blend with zero into an and-not after rebuilding the mask from its sign bits.
    static Reg zeroWhere (Mask m, Reg v) { return _mm256_andnot_ps (m, v); }
    static Reg signBits() { return _mm256_castsi256_ps (_mm256_set1_epi32 (static_cast<int> (0x80000000u))); }
    static Reg abs (Reg a) { return _mm256_andnot_ps (signBits(), a); }
    static Reg withSignOf (Reg magnitude, Reg signSource)
    {
        return _mm256_or_ps (abs (magnitude), _mm256_and_ps (signBits(), signSource));
    }
    template <bool inverse = false>
    static void roundAndScale (Reg x, Reg& n, Reg& twoToN)
    {
        const auto rounded = _mm256_cvtps_epi32 (x);
        const auto bias = _mm256_set1_epi32 (127);
        n = _mm256_cvtepi32_ps (rounded);
        twoToN = _mm256_castsi256_ps (
            _mm256_slli_epi32 (inverse ? _mm256_sub_epi32 (bias, rounded) : _mm256_add_epi32 (rounded, bias), 23));
    }
};
#endif

#if defined(__AVX512F__)
// GCC 12's own AVX-512 conversion intrinsics trip its uninitialised-value warnings.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

struct Vec16
{
    using Reg = __m512;
    using Mask = __mmask16;
    using Half = Vec8;
    static constexpr int width = 16;
    static constexpr int registerCount = 32;

    static Reg load (const float* p) { return _mm512_loadu_ps (p); }
    static Reg inRegister (Reg v)
    {
        asm("" : "+v"(v));
        return v;
    }
    static void store (float* p, Reg v) { _mm512_storeu_ps (p, v); }
    static Reg broadcast (float x) { return _mm512_set1_ps (x); }
    static Reg zero() { return _mm512_setzero_ps(); }
    static Reg add (Reg a, Reg b) { return _mm512_add_ps (a, b); }
    static Reg sub (Reg a, Reg b) { return _mm512_sub_ps (a, b); }
    static Reg mul (Reg a, Reg b) { return _mm512_mul_ps (a, b); }
    static Reg div (Reg a, Reg b) { return _mm512_div_ps (a, b); }
    static Mask greaterOrEqual (Reg a, Reg b) { return _mm512_cmp_ps_mask (a, b, _CMP_GE_OQ); }
    static Mask lessOrEqual (Reg a, Reg b) { return _mm512_cmp_ps_mask (a, b, _CMP_LE_OQ); }
    static Mask less (Reg a, Reg b) { return _mm512_cmp_ps_mask (a, b, _CMP_LT_OQ); }
    static Reg select (Mask m, Reg ifTrue, Reg ifFalse) { return _mm512_mask_blend_ps (m, ifFalse, ifTrue); }
    static Reg zeroWhere (Mask m, Reg v) { return _mm512_maskz_mov_ps (_knot_mask16 (m), v); }
    static __m512i signBits() { return _mm512_set1_epi32 (static_cast<int> (0x80000000u)); }
    static Reg abs (Reg a)
    {
        return _mm512_castsi512_ps (_mm512_and_si512 (_mm512_set1_epi32 (0x7fffffff), _mm512_castps_si512 (a)));
    }
    static Reg withSignOf (Reg magnitude, Reg signSource)
    {
        const auto sign = _mm512_and_si512 (signBits(), _mm512_castps_si512 (signSource));
        return _mm512_castsi512_ps (_mm512_or_si512 (_mm512_castps_si512 (abs (magnitude)), sign));
    }
    template <bool inverse = false>
    static void roundAndScale (Reg x, Reg& n, Reg& twoToN)
    {
        const auto rounded = _mm512_cvtps_epi32 (x);
        const auto bias = _mm512_set1_epi32 (127);
        n = _mm512_cvtepi32_ps (rounded);
        twoToN = _mm512_castsi512_ps (
            _mm512_slli_epi32 (inverse ? _mm512_sub_epi32 (bias, rounded) : _mm512_add_epi32 (rounded, bias), 23));
    }
};
#endif

#elif QM_MODEL_ARM64
// 128-bit NEON, part of every arm64 processor. Only separate multiplies and adds (no vfmaq or vmlaq,
// and the file is built with contraction off), so every lane rounds as on x86.
struct Vec4
{
    using Reg = float32x4_t;
    using Mask = uint32x4_t;
    using Half = NoHalf;
    static constexpr int width = 4;

    static Reg load (const float* p) { return vld1q_f32 (p); }
    static void store (float* p, Reg v) { vst1q_f32 (p, v); }
    static Reg broadcast (float x) { return vdupq_n_f32 (x); }
    static Reg zero() { return vdupq_n_f32 (0.0f); }
    static Reg add (Reg a, Reg b) { return vaddq_f32 (a, b); }
    static Reg sub (Reg a, Reg b) { return vsubq_f32 (a, b); }
    static Reg mul (Reg a, Reg b) { return vmulq_f32 (a, b); }
    static Reg div (Reg a, Reg b) { return vdivq_f32 (a, b); }
    static Mask greaterOrEqual (Reg a, Reg b) { return vcgeq_f32 (a, b); }
    static Mask lessOrEqual (Reg a, Reg b) { return vcleq_f32 (a, b); }
    static Mask less (Reg a, Reg b) { return vcltq_f32 (a, b); }
    static Reg select (Mask m, Reg ifTrue, Reg ifFalse) { return vbslq_f32 (m, ifTrue, ifFalse); }
    static Reg zeroWhere (Mask m, Reg v) { return vreinterpretq_f32_u32 (vbicq_u32 (vreinterpretq_u32_f32 (v), m)); }
    static Mask signBits() { return vdupq_n_u32 (0x80000000u); }
    static Reg abs (Reg a) { return vabsq_f32 (a); }
    static Reg withSignOf (Reg magnitude, Reg signSource) { return vbslq_f32 (signBits(), signSource, magnitude); }

    // Ties to even whatever the rounding mode. For NaN and beyond the int32 range the exponent differs
    // from x86's INT32_MIN; the step never uses it there: sigmoid and tanh select their saturated values,
    // and a NaN stays NaN.
    template <bool inverse = false>
    static void roundAndScale (Reg x, Reg& n, Reg& twoToN)
    {
        const auto rounded = vcvtnq_s32_f32 (x);
        const auto bias = vdupq_n_s32 (127);
        n = vcvtq_f32_s32 (rounded);
        twoToN =
            vreinterpretq_f32_s32 (vshlq_n_s32 (inverse ? vsubq_s32 (bias, rounded) : vaddq_s32 (rounded, bias), 23));
    }
};

#else
using Vec4 = ScalarVec4;
#endif

// Single-precision exp with Cephes range reduction: e^y = 2^n e^r with n = y log2(e) rounded to the
// nearest integer and r = y - n ln 2, ln 2 taken off as 0.693359375 and given back as 2.1219444e-4;
// then e^r = 1 + r + r^2 p(r), p of degree 4. Every constant is a float and every step rounds to
// float in exactly this order, so the scalar reference and every vector path agree to the bit.
// The three parts are apart so the step can run each over many vectors before the next.
constexpr float log2OfE = 1.442695f;
constexpr float ln2High = 0.693359375f;
constexpr float ln2Low = 0.00021219444f;

template <typename V>
inline void reduceExponent (typename V::Reg y, typename V::Reg& r, typename V::Reg& twoToN)
{
    typename V::Reg n;
    V::roundAndScale (V::mul (y, V::broadcast (log2OfE)), n, twoToN);
    r = V::add (V::sub (y, V::mul (n, V::broadcast (ln2High))), V::mul (n, V::broadcast (ln2Low)));
}

// The reduction of -z, with the negation folded in: rounding to nearest even is symmetric, so z's n is
// minus that of -z, and each product and difference below is the exact negation of its counterpart in
// reduceExponent (-z). r and 2^n come out bit for bit the same, one operation sooner.
template <typename V>
inline void reduceExponentOfNegation (typename V::Reg z, typename V::Reg& r, typename V::Reg& twoToN)
{
    typename V::Reg minusN;
    V::template roundAndScale<true> (V::mul (z, V::broadcast (log2OfE)), minusN, twoToN);
    r = V::sub (V::sub (V::mul (minusN, V::broadcast (ln2High)), z), V::mul (minusN, V::broadcast (ln2Low)));
}

template <typename V>
inline typename V::Reg exponentPolynomial (typename V::Reg r)
{
    auto p = V::add (V::mul (V::broadcast (0.0013997796f), r), V::broadcast (0.008395563f));
    p = V::add (V::mul (p, r), V::broadcast (0.0416654f));
    p = V::add (V::mul (p, r), V::broadcast (0.16666277f));
    return V::add (V::mul (p, r), V::broadcast (0.5f));
}

template <typename V>
inline typename V::Reg exponentFromParts (typename V::Reg r, typename V::Reg p, typename V::Reg twoToN)
{
    const auto e = V::add (V::add (V::mul (V::mul (r, r), p), r), V::broadcast (1.0f));
    return V::mul (e, twoToN);
}

template <typename V>
inline typename V::Reg exponential (typename V::Reg y)
{
    typename V::Reg r, twoToN;
    reduceExponent<V> (y, r, twoToN);
    return exponentFromParts<V> (r, exponentPolynomial<V> (r), twoToN);
}

// 1 / (1 + e^y): the reciprocal sigmoid and tanh are both made from.
template <typename V>
inline typename V::Reg reciprocalFromParts (typename V::Reg r, typename V::Reg p, typename V::Reg twoToN)
{
    return V::div (V::broadcast (1.0f), V::add (V::broadcast (1.0f), exponentFromParts<V> (r, p, twoToN)));
}

constexpr float saturationThreshold = 88.37626f;

// sigmoid (z) = 1 / (1 + e^-z): the result from the reciprocal.
template <typename V>
inline typename V::Reg sigmoidFromReciprocal (typename V::Reg z, typename V::Reg reciprocal)
{
    const auto upper =
        V::select (V::greaterOrEqual (z, V::broadcast (saturationThreshold)), V::broadcast (1.0f), reciprocal);
    return V::zeroWhere (V::lessOrEqual (z, V::broadcast (-saturationThreshold)), upper);
}

template <typename V>
inline typename V::Reg sigmoid (typename V::Reg z)
{
    typename V::Reg r, twoToN;
    reduceExponentOfNegation<V> (z, r, twoToN);
    return sigmoidFromReciprocal<V> (z, reciprocalFromParts<V> (r, exponentPolynomial<V> (r), twoToN));
}

// tanh: an odd polynomial in |z| below 0.625, else 1 - 2 / (1 + e^2|z|); the sign of z restored last.
template <typename V>
inline typename V::Reg tanhExponent (typename V::Reg z)
{
    const auto a = V::abs (z);
    return V::add (a, a);
}

template <typename V>
inline typename V::Reg tanhNearZero (typename V::Reg z)
{
    const auto a = V::abs (z);
    const auto s = V::mul (a, a);

    auto q = V::add (V::mul (V::broadcast (-0.0057049887f), s), V::broadcast (0.020639088f));
    q = V::sub (V::mul (q, s), V::broadcast (0.053739715f));
    q = V::add (V::mul (q, s), V::broadcast (0.13331442f));
    q = V::sub (V::mul (q, s), V::broadcast (0.3333328f));
    return V::add (V::mul (V::mul (q, s), a), a);
}

template <typename V>
inline typename V::Reg tanhFromReciprocal (typename V::Reg z, typename V::Reg nearZero, typename V::Reg reciprocal)
{
    const auto one = V::broadcast (1.0f);
    const auto a = V::abs (z);
    const auto farFromZero = V::sub (one, V::mul (V::broadcast (2.0f), reciprocal));
    const auto saturated =
        V::select (V::greaterOrEqual (V::add (a, a), V::broadcast (saturationThreshold)), one, farFromZero);

    return V::withSignOf (V::select (V::less (a, V::broadcast (0.625f)), nearZero, saturated), z);
}

template <typename V>
inline typename V::Reg tanh (typename V::Reg z)
{
    typename V::Reg r, twoToN;
    reduceExponent<V> (tanhExponent<V> (z), r, twoToN);
    return tanhFromReciprocal<V> (z, tanhNearZero<V> (z),
                                  reciprocalFromParts<V> (r, exponentPolynomial<V> (r), twoToN));
}

// Calls fn (V tag, offset) for every full block of V in [begin, end), then narrower blocks for the rest.
template <typename V, typename Fn>
inline void forEachBlock (int begin, int end, Fn&& fn)
{
    int offset = begin;

    for (; offset + V::width <= end; offset += V::width)
        fn (V{}, offset);

    if constexpr (! std::is_same<typename V::Half, NoHalf>::value)
        if (offset < end)
            forEachBlock<typename V::Half> (offset, end, fn);
}

// Vector registers of a lane type: its registerCount when it names one, else the 16 of most ISAs.
template <typename V, typename = void>
struct RegisterCount
{
    static constexpr int value = 16;
};

template <typename V>
struct RegisterCount<V, std::void_t<decltype (V::registerCount)>>
{
    static constexpr int value = V::registerCount;
};

// A loaded weight that feeds several channels: kept in a register where the lane type can say so
// (x86 would otherwise fold the load into every multiplication, one load per channel).
template <typename V, typename = void>
struct SharedOperand
{
    static typename V::Reg of (typename V::Reg v) { return v; }
};

template <typename V>
struct SharedOperand<V, std::void_t<decltype (V::inRegister (V::zero()), 0)>>
{
    static typename V::Reg of (typename V::Reg v) { return V::inRegister (v); }
};

// Vectors of a row summed per pass over the hidden values: the most whose accumulators, for every
// channel, fit in registers beside the weight, the broadcast hidden values and a product, and that
// divide the row evenly.
template <typename V, int channels, int vectorsPerRow>
constexpr int vectorsPerPass()
{
    const int fitting = (RegisterCount<V>::value - 2 - 2 * channels) / channels;
    int best = 1;

    for (int n = 1; n <= vectorsPerRow && n <= fitting; ++n)
        if (vectorsPerRow % n == 0)
            best = n;

    return best;
}

// The activations run in phases, each over every vector of the step before the next begins: the
// exponent's argument and reduction, its polynomial, the reciprocal of the denominator, then the
// result. Each phase's chain of dependent operations is short, so the processor overlaps many vectors;
// one vector at a time, its long chain fills the scheduler with waiting operations (measured about
// 30 % slower). The divides sit in the third phase, where the one divider works beside that phase's
// other arithmetic (measured 1.5-3 % faster than dividing in the last). Lanes never mix, and every
// value meets the same operations in the same order as in `sigmoid` and `tanh`, which run them on one
// vector.
template <int size>
struct ActivationScratch
{
    alignas (64) float reduced[size]; // r of the exponential
    alignas (64) float twoToN[size];
    alignas (64) float polynomial[size]; // p(r), then 1 / (1 + e^y)
    alignas (64) float nearZero[size];   // tanh's small-argument branch
};

enum class Curve
{
    sigmoid,
    tanh
};

template <typename V, Curve curve, int size>
inline void beginActivation (const float* in, int count, ActivationScratch<size>& scratch, int offset)
{
    forEachBlock<V> (0, count,
                     [&] (auto tag, int i)
                     {
                         using W = decltype (tag);
                         const auto z = W::load (in + i);
                         typename W::Reg r, twoToN;

                         if constexpr (curve == Curve::sigmoid)
                         {
                             reduceExponentOfNegation<W> (z, r, twoToN);
                         }
                         else
                         {
                             reduceExponent<W> (tanhExponent<W> (z), r, twoToN);
                             W::store (scratch.nearZero + offset + i, tanhNearZero<W> (z));
                         }

                         W::store (scratch.reduced + offset + i, r);
                         W::store (scratch.twoToN + offset + i, twoToN);
                     });
}

template <typename V, int size>
inline void exponentPolynomials (ActivationScratch<size>& scratch, int count)
{
    forEachBlock<V> (0, count,
                     [&] (auto tag, int i)
                     {
                         using W = decltype (tag);
                         W::store (scratch.polynomial + i, exponentPolynomial<W> (W::load (scratch.reduced + i)));
                     });
}

template <typename V, int size>
inline void reciprocals (ActivationScratch<size>& scratch, int count)
{
    forEachBlock<V> (0, count,
                     [&] (auto tag, int i)
                     {
                         using W = decltype (tag);
                         W::store (scratch.polynomial + i, reciprocalFromParts<W> (W::load (scratch.reduced + i),
                                                                                   W::load (scratch.polynomial + i),
                                                                                   W::load (scratch.twoToN + i)));
                     });
}

// out = the activation of in, times gain where one is given (the output gate on the cell's tanh).
// out may be in.
template <typename V, Curve curve, int size>
inline void finishActivation (const float* in, float* out, const float* gain, int count,
                              const ActivationScratch<size>& scratch, int offset)
{
    forEachBlock<V> (0, count,
                     [&] (auto tag, int i)
                     {
                         using W = decltype (tag);
                         const auto z = W::load (in + i);
                         const auto reciprocal = W::load (scratch.polynomial + offset + i);
                         typename W::Reg value;

                         if constexpr (curve == Curve::sigmoid)
                             value = sigmoidFromReciprocal<W> (z, reciprocal);
                         else
                             value = tanhFromReciprocal<W> (z, W::load (scratch.nearZero + offset + i), reciprocal);

                         W::store (out + i, gain != nullptr ? W::mul (W::load (gain + i), value) : value);
                     });
}

// The middle phases over the first count values of the scratch: from r and 2^n to 1 / (1 + e^y).
template <typename V, int size>
inline void reciprocalsFromReductions (ActivationScratch<size>& scratch, int count)
{
    exponentPolynomials<V> (scratch, count);
    reciprocals<V> (scratch, count);
}

// One time step of `channels` independent units that share the weights of `weights`: each weight
// vector is loaded once and multiplied by every channel's hidden value. Per channel the arithmetic is
// exactly that of a one-channel step. x[c] holds channel c's model inputs; y[c] receives its output.
// Inlined into each process loop, where the compiler sees that a one-channel step's weights and state
// are one object (measured: otherwise the one-channel path runs slower than a dedicated step).
template <typename V, int numInputs, int channels>
__attribute__ ((always_inline)) inline void step (const LstmModel<numInputs>& weights,
                                                  LstmModel<numInputs>* const (&states)[channels],
                                                  const float (&x)[channels][numInputs], float (&y)[channels])
{
    using Reg = typename V::Reg;
    using Model = LstmModel<numInputs>;
    constexpr int hiddenSize = Model::hiddenSize;
    constexpr int rowSize = Model::rowSize;
    constexpr int vectorsPerRow = rowSize / V::width;
    constexpr int chunk = vectorsPerPass<V, channels, vectorsPerRow>();

    alignas (64) float gates[channels][rowSize];

    for (int first = 0; first < vectorsPerRow; first += chunk)
    {
        Reg sums[channels][chunk];

        for (int c = 0; c < channels; ++c)
            for (int v = 0; v < chunk; ++v)
                sums[c][v] = V::zero();

        // Each unit's recurrent sum runs from 0 over ascending previous hidden values.
        for (int j = 0; j < hiddenSize; ++j)
        {
            Reg h[channels];

            for (int c = 0; c < channels; ++c)
                h[c] = V::broadcast (states[c]->hiddenState[j]);

            const float* row = weights.recurrentWeights[j] + first * V::width;

#pragma GCC unroll 20
            for (int v = 0; v < chunk; ++v)
            {
                const auto w =
                    channels > 1 ? SharedOperand<V>::of (V::load (row + v * V::width)) : V::load (row + v * V::width);

                for (int c = 0; c < channels; ++c)
                    sums[c][v] = V::add (sums[c][v], V::mul (w, h[c]));
            }
        }

        for (int v = 0; v < chunk; ++v)
        {
            const int offset = (first + v) * V::width;
            const auto bias = V::load (weights.gateBias + offset);

            for (int c = 0; c < channels; ++c)
            {
                auto inputTerm = V::mul (V::load (weights.inputWeights[0] + offset), V::broadcast (x[c][0]));

                if constexpr (numInputs == 2)
                    inputTerm =
                        V::add (inputTerm, V::mul (V::load (weights.inputWeights[1] + offset), V::broadcast (x[c][1])));

                V::store (gates[c] + offset, V::add (V::add (sums[c][v], bias), inputTerm));
            }
        }
    }

    // Gates in place: sigmoid on the input, forget and output gates, tanh on the candidates.
    constexpr int sigmoidUnits = Model::sigmoidUnits;

    // Phases pay once each has enough vectors to overlap: one 16-lane row is ten, too few to hide the
    // phases' extra loads and stores (measured slower); so are the 40 cells in 16 lanes.
    if constexpr (channels * rowSize / V::width >= 20)
    {
        ActivationScratch<channels * rowSize> scratch;

        for (int c = 0; c < channels; ++c)
        {
            beginActivation<V, Curve::sigmoid> (gates[c], sigmoidUnits, scratch, c * rowSize);
            beginActivation<V, Curve::tanh> (gates[c] + sigmoidUnits, hiddenSize, scratch, c * rowSize + sigmoidUnits);
        }

        reciprocalsFromReductions<V> (scratch, channels * rowSize);

        for (int c = 0; c < channels; ++c)
        {
            finishActivation<V, Curve::sigmoid> (gates[c], gates[c], nullptr, sigmoidUnits, scratch, c * rowSize);
            finishActivation<V, Curve::tanh> (gates[c] + sigmoidUnits, gates[c] + sigmoidUnits, nullptr, hiddenSize,
                                              scratch, c * rowSize + sigmoidUnits);
        }
    }
    else
    {
        for (int c = 0; c < channels; ++c)
        {
            forEachBlock<V> (0, sigmoidUnits,
                             [&] (auto tag, int i)
                             {
                                 using W = decltype (tag);
                                 W::store (gates[c] + i, sigmoid<W> (W::load (gates[c] + i)));
                             });
            forEachBlock<V> (sigmoidUnits, rowSize,
                             [&] (auto tag, int i)
                             {
                                 using W = decltype (tag);
                                 W::store (gates[c] + i, tanh<W> (W::load (gates[c] + i)));
                             });
        }
    }

    // New cells, then hidden = output gate x tanh (cell).
    const auto gateAt = [&gates] (int c, int slot, int k) { return gates[c] + slot * hiddenSize + k; };

    const auto newCell = [&] (auto tag, int c, int k)
    {
        using W = decltype (tag);
        const auto kept = W::mul (W::load (gateAt (c, Model::forgetGateSlot, k)), W::load (states[c]->cellState + k));
        const auto added =
            W::mul (W::load (gateAt (c, Model::inputGateSlot, k)), W::load (gateAt (c, Model::candidateSlot, k)));
        return W::add (added, kept);
    };

    if constexpr (hiddenSize / V::width >= 4)
    {
        ActivationScratch<channels * hiddenSize> scratch;

        for (int c = 0; c < channels; ++c)
        {
            float* cellState = states[c]->cellState;

            forEachBlock<V> (0, hiddenSize,
                             [&] (auto tag, int k)
                             {
                                 using W = decltype (tag);
                                 W::store (cellState + k, newCell (tag, c, k));
                             });
            beginActivation<V, Curve::tanh> (cellState, hiddenSize, scratch, c * hiddenSize);
        }

        reciprocalsFromReductions<V> (scratch, channels * hiddenSize);

        for (int c = 0; c < channels; ++c)
            finishActivation<V, Curve::tanh> (states[c]->cellState, states[c]->hiddenState,
                                              gateAt (c, Model::outputGateSlot, 0), hiddenSize, scratch,
                                              c * hiddenSize);
    }
    else
    {
        forEachBlock<V> (0, hiddenSize,
                         [&] (auto tag, int k)
                         {
                             using W = decltype (tag);
                             for (int c = 0; c < channels; ++c)
                             {
                                 const auto cell = newCell (tag, c, k);
                                 W::store (states[c]->cellState + k, cell);
                                 W::store (states[c]->hiddenState + k,
                                           W::mul (W::load (gateAt (c, Model::outputGateSlot, k)), tanh<W> (cell)));
                             }
                         });
    }

    // Dense sum in four lanes whatever the vector width: lane l adds units l, l + 4, ..., l + 36 in order.
    for (int c = 0; c < channels; ++c)
    {
        auto lanes = Vec4::zero();

        for (int k = 0; k < hiddenSize; k += Vec4::width)
            lanes = Vec4::add (
                lanes, Vec4::mul (Vec4::load (weights.denseWeights + k), Vec4::load (states[c]->hiddenState + k)));

        alignas (16) float lane[4];
        Vec4::store (lane, lanes);
        y[c] = ((lane[0] + lane[1]) + (lane[2] + lane[3])) + weights.denseBias;
    }
}

template <typename V>
void processOneInput (LstmModel<1>& model, const float* in, float* out, int numSamples)
{
    LstmModel<1>* const states[1] = { &model };

    for (int i = 0; i < numSamples; ++i)
    {
        const float x[1][1] = { { in[i] } };
        float y[1];
        step<V> (model, states, x, y);
        out[i] = y[0] + x[0][0];
    }
}

template <typename V>
void processOneInputStereo (LstmModel<1>& left, LstmModel<1>& right, const float* inLeft, float* outLeft,
                            const float* inRight, float* outRight, int numSamples)
{
    LstmModel<1>* const states[2] = { &left, &right };

    for (int i = 0; i < numSamples; ++i)
    {
        // Both inputs read before either output is written: in-place use is exact.
        const float x[2][1] = { { inLeft[i] }, { inRight[i] } };
        float y[2];
        step<V> (left, states, x, y);
        outLeft[i] = y[0] + x[0][0];
        outRight[i] = y[1] + x[1][0];
    }
}

inline float conditioningAt (const LstmKernels::ConditioningRamp& ramp, int i)
{
    return ramp.active ? ramp.start + static_cast<float> (i + 1) * ramp.step : ramp.target;
}

template <typename V>
void processTwoInput (LstmModel<2>& model, const float* in, float* out, int numSamples,
                      LstmKernels::ConditioningRamp ramp, float* inputFrame)
{
    LstmModel<2>* const states[1] = { &model };

    for (int i = 0; i < numSamples; ++i)
    {
        const float x[1][2] = { { in[i], conditioningAt (ramp, i) } };
        float y[1];
        step<V> (model, states, x, y);
        out[i] = y[0] + x[0][0];
        inputFrame[0] = x[0][0];
        inputFrame[1] = x[0][1];
    }
}

template <typename V>
void processTwoInputStereo (LstmModel<2>& left, LstmModel<2>& right, const float* inLeft, float* outLeft,
                            const float* inRight, float* outRight, int numSamples,
                            LstmKernels::ConditioningRamp rampLeft, LstmKernels::ConditioningRamp rampRight,
                            float* inputFrameLeft, float* inputFrameRight)
{
    LstmModel<2>* const states[2] = { &left, &right };

    for (int i = 0; i < numSamples; ++i)
    {
        const float x[2][2] = { { inLeft[i], conditioningAt (rampLeft, i) },
                                { inRight[i], conditioningAt (rampRight, i) } };
        float y[2];
        step<V> (left, states, x, y);
        outLeft[i] = y[0] + x[0][0];
        outRight[i] = y[1] + x[1][0];
        inputFrameLeft[0] = x[0][0];
        inputFrameLeft[1] = x[0][1];
        inputFrameRight[0] = x[1][0];
        inputFrameRight[1] = x[1][1];
    }
}

template <typename V, typename V::Reg (*activation) (typename V::Reg)>
void applyElementWise (const float* in, float* out, int count)
{
    int offset = 0;

    for (; offset + V::width <= count; offset += V::width)
        V::store (out + offset, activation (V::load (in + offset)));

    if (offset < count)
    {
        alignas (64) float padded[V::width] = {};

        for (int i = offset; i < count; ++i)
            padded[i - offset] = in[i];

        V::store (padded, activation (V::load (padded)));

        for (int i = offset; i < count; ++i)
            out[i] = padded[i - offset];
    }
}

// sigmoid or tanh element by element through the phases the step runs them in, in chunks padded
// with zeros to whole vectors.
template <typename V, Curve curve>
void activateElementWise (const float* in, float* out, int count)
{
    constexpr int chunk = 256;
    alignas (64) float values[chunk];
    ActivationScratch<chunk> scratch;

    for (int begin = 0; begin < count; begin += chunk)
    {
        const int n = count - begin < chunk ? count - begin : chunk;
        const int padded = (n + V::width - 1) / V::width * V::width;
        std::memcpy (values, in + begin, sizeof (float) * static_cast<size_t> (n));
        std::memset (values + n, 0, sizeof (float) * static_cast<size_t> (padded - n));

        beginActivation<V, curve> (values, padded, scratch, 0);
        reciprocalsFromReductions<V> (scratch, padded);
        finishActivation<V, curve> (values, values, nullptr, padded, scratch, 0);
        std::memcpy (out + begin, values, sizeof (float) * static_cast<size_t> (n));
    }
}

template <typename V>
constexpr LstmKernels::KernelTable makeKernelTable (const char* name)
{
    return { name,
             &processOneInput<V>,
             &processTwoInput<V>,
             &processOneInputStereo<V>,
             &processTwoInputStereo<V>,
             &applyElementWise<V, &exponential<V>>,
             &activateElementWise<V, Curve::sigmoid>,
             &activateElementWise<V, Curve::tanh> };
}
} // namespace
