#pragma once

// The model's time step written once over a vector type, included by one translation unit per
// instruction set (each compiled with its own -m flags, never with FMA). Everything here has
// internal linkage so no copy built for a wider unit can be picked by the linker for another path.

#include "RT_LSTMKernels.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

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
    static Reg abs (Reg a)
    {
        return eachLane ([&] (int l) { return std::fabs (a.lane[l]); });
    }
    static Reg negate (Reg a)
    {
        return eachLane ([&] (int l) { return -a.lane[l]; });
    }
    static Reg withSignOf (Reg magnitude, Reg signSource)
    {
        return eachLane ([&] (int l) { return std::copysign (magnitude.lane[l], signSource.lane[l]); });
    }

    // Ties to even (the default rounding mode); values no int32 holds give INT32_MIN, as on x86.
    static void roundAndScale (Reg x, Reg& n, Reg& twoToN)
    {
        for (int l = 0; l < 4; ++l)
        {
            const float rounded = std::nearbyint (x.lane[l]);
            const auto exponent = std::fabs (rounded) < 2147483648.0f ? static_cast<std::int32_t> (rounded) : INT32_MIN;
            const auto bits = (static_cast<std::uint32_t> (exponent) + 127u) << 23;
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
    static Reg signBits() { return _mm_castsi128_ps (_mm_set1_epi32 (static_cast<int> (0x80000000u))); }
    static Reg abs (Reg a) { return _mm_andnot_ps (signBits(), a); }
    static Reg negate (Reg a) { return _mm_xor_ps (signBits(), a); }
    static Reg withSignOf (Reg magnitude, Reg signSource)
    {
        return _mm_or_ps (abs (magnitude), _mm_and_ps (signBits(), signSource));
    }

    // n rounded to nearest (ties to even, the default rounding mode) and the float 2^n made from its bits.
    static void roundAndScale (Reg x, Reg& n, Reg& twoToN)
    {
        const auto rounded = _mm_cvtps_epi32 (x);
        n = _mm_cvtepi32_ps (rounded);
        twoToN = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (rounded, _mm_set1_epi32 (127)), 23));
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
    static Reg signBits() { return _mm256_castsi256_ps (_mm256_set1_epi32 (static_cast<int> (0x80000000u))); }
    static Reg abs (Reg a) { return _mm256_andnot_ps (signBits(), a); }
    static Reg negate (Reg a) { return _mm256_xor_ps (signBits(), a); }
    static Reg withSignOf (Reg magnitude, Reg signSource)
    {
        return _mm256_or_ps (abs (magnitude), _mm256_and_ps (signBits(), signSource));
    }
    static void roundAndScale (Reg x, Reg& n, Reg& twoToN)
    {
        const auto rounded = _mm256_cvtps_epi32 (x);
        n = _mm256_cvtepi32_ps (rounded);
        twoToN = _mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_add_epi32 (rounded, _mm256_set1_epi32 (127)), 23));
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
    static __m512i signBits() { return _mm512_set1_epi32 (static_cast<int> (0x80000000u)); }
    static Reg abs (Reg a)
    {
        return _mm512_castsi512_ps (_mm512_and_si512 (_mm512_set1_epi32 (0x7fffffff), _mm512_castps_si512 (a)));
    }
    static Reg negate (Reg a) { return _mm512_castsi512_ps (_mm512_xor_si512 (signBits(), _mm512_castps_si512 (a))); }
    static Reg withSignOf (Reg magnitude, Reg signSource)
    {
        const auto sign = _mm512_and_si512 (signBits(), _mm512_castps_si512 (signSource));
        return _mm512_castsi512_ps (_mm512_or_si512 (_mm512_castps_si512 (abs (magnitude)), sign));
    }
    // Two half-width vectors side by side in one, and back.
    static Reg joinHalves (__m256 low, __m256 high)
    {
        return _mm512_castpd_ps (
            _mm512_insertf64x4 (_mm512_castps_pd (_mm512_castps256_ps512 (low)), _mm256_castps_pd (high), 1));
    }
    static __m256 lowHalf (Reg v) { return _mm512_castps512_ps256 (v); }
    static __m256 highHalf (Reg v) { return _mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (v), 1)); }

    static void roundAndScale (Reg x, Reg& n, Reg& twoToN)
    {
        const auto rounded = _mm512_cvtps_epi32 (x);
        n = _mm512_cvtepi32_ps (rounded);
        twoToN = _mm512_castsi512_ps (_mm512_slli_epi32 (_mm512_add_epi32 (rounded, _mm512_set1_epi32 (127)), 23));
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
    static Mask signBits() { return vdupq_n_u32 (0x80000000u); }
    static Reg abs (Reg a) { return vabsq_f32 (a); }
    static Reg negate (Reg a) { return vnegq_f32 (a); }
    static Reg withSignOf (Reg magnitude, Reg signSource) { return vbslq_f32 (signBits(), signSource, magnitude); }

    // Ties to even whatever the rounding mode. For NaN and beyond the int32 range the exponent differs
    // from x86's INT32_MIN; the step never uses it there: sigmoid and tanh select their saturated values,
    // and a NaN stays NaN.
    static void roundAndScale (Reg x, Reg& n, Reg& twoToN)
    {
        const auto rounded = vcvtnq_s32_f32 (x);
        n = vcvtq_f32_s32 (rounded);
        twoToN = vreinterpretq_f32_s32 (vshlq_n_s32 (vaddq_s32 (rounded, vdupq_n_s32 (127)), 23));
    }
};

#else
using Vec4 = ScalarVec4;
#endif

// Single-precision exp with Cephes range reduction: e^y = 2^n e^r with n = y log2(e) rounded to the
// nearest integer and r = y - n ln 2, ln 2 taken off as 0.693359375 and given back as 2.1219444e-4;
// then e^r = 1 + r + r^2 p(r), p of degree 4. Every constant is a float and every step rounds to
// float in exactly this order, so the scalar reference and every vector path agree to the bit.
template <typename V>
inline typename V::Reg exponential (typename V::Reg y)
{
    typename V::Reg n, twoToN;
    V::roundAndScale (V::mul (y, V::broadcast (1.442695f)), n, twoToN);

    const auto r =
        V::add (V::sub (y, V::mul (n, V::broadcast (0.693359375f))), V::mul (n, V::broadcast (0.00021219444f)));

    auto p = V::add (V::mul (V::broadcast (0.0013997796f), r), V::broadcast (0.008395563f));
    p = V::add (V::mul (p, r), V::broadcast (0.0416654f));
    p = V::add (V::mul (p, r), V::broadcast (0.16666277f));
    p = V::add (V::mul (p, r), V::broadcast (0.5f));

    const auto e = V::add (V::add (V::mul (V::mul (r, r), p), r), V::broadcast (1.0f));
    return V::mul (e, twoToN);
}

constexpr float saturationThreshold = 88.37626f;

template <typename V>
inline typename V::Reg sigmoid (typename V::Reg z)
{
    const auto one = V::broadcast (1.0f);
    const auto curve = V::div (one, V::add (one, exponential<V> (V::negate (z))));
    const auto upper = V::select (V::greaterOrEqual (z, V::broadcast (saturationThreshold)), one, curve);
    return V::select (V::lessOrEqual (z, V::broadcast (-saturationThreshold)), V::zero(), upper);
}

template <typename V>
inline typename V::Reg tanh (typename V::Reg z)
{
    const auto one = V::broadcast (1.0f);
    const auto a = V::abs (z);
    const auto s = V::mul (a, a);

    auto q = V::add (V::mul (V::broadcast (-0.0057049887f), s), V::broadcast (0.020639088f));
    q = V::sub (V::mul (q, s), V::broadcast (0.053739715f));
    q = V::add (V::mul (q, s), V::broadcast (0.13331442f));
    q = V::sub (V::mul (q, s), V::broadcast (0.3333328f));
    const auto nearZero = V::add (V::mul (V::mul (q, s), a), a);

    const auto twiceA = V::add (a, a);
    const auto recip = V::div (one, V::add (one, exponential<V> (twiceA)));
    const auto farFromZero = V::sub (one, V::mul (V::broadcast (2.0f), recip));
    const auto saturated = V::select (V::greaterOrEqual (twiceA, V::broadcast (saturationThreshold)), one, farFromZero);

    return V::withSignOf (V::select (V::less (a, V::broadcast (0.625f)), nearZero, saturated), z);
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

// Whether two channels' half-vector remainders share one full vector: when a gate's units do not fill
// whole vectors (40 units in 16 lanes) and the lane type can join and split halves. A half-width
// activation costs as much as a full one, so this saves one per pair.
template <typename V, int channels, typename = void>
struct PairsHalves : std::false_type
{
};

template <typename V>
struct PairsHalves<V, 2, std::void_t<decltype (V::lowHalf (V::zero()), 0)>>
    : std::bool_constant<LstmModel<1>::hiddenSize % V::width != 0>
{
};

// Applies activation (tag, vector) to [begin, end) of every channel's row, channels interleaved so
// their latencies overlap.
template <typename V, int channels, typename Activation>
inline void activateRange (float* const (&rows)[channels], int begin, int end, Activation&& activation)
{
    if constexpr (PairsHalves<V, channels>::value)
    {
        using H = typename V::Half;

        for (; begin + V::width <= end; begin += V::width)
            for (int c = 0; c < channels; ++c)
                V::store (rows[c] + begin, activation (V{}, V::load (rows[c] + begin)));

        if (begin + H::width == end)
        {
            const auto both = activation (V{}, V::joinHalves (H::load (rows[0] + begin), H::load (rows[1] + begin)));
            H::store (rows[0] + begin, V::lowHalf (both));
            H::store (rows[1] + begin, V::highHalf (both));
            return;
        }
    }

    forEachBlock<V> (begin, end,
                     [&] (auto tag, int offset)
                     {
                         using W = decltype (tag);

                         for (int c = 0; c < channels; ++c)
                             W::store (rows[c] + offset, activation (tag, W::load (rows[c] + offset)));
                     });
}

// Activations of every channel's gate values.
// (Activating each pass's gates right after it, to overlap the next pass, measured slower.)
template <typename V, int numInputs, int channels>
inline void activateGates (float (&gates)[channels][LstmModel<numInputs>::rowSize])
{
    float* rows[channels];

    for (int c = 0; c < channels; ++c)
        rows[c] = gates[c];

    activateRange<V> (rows, 0, LstmModel<numInputs>::sigmoidUnits,
                      [] (auto tag, auto z)
                      {
                          using W = decltype (tag);
                          return sigmoid<W> (z);
                      });
    activateRange<V> (rows, LstmModel<numInputs>::sigmoidUnits, LstmModel<numInputs>::rowSize,
                      [] (auto tag, auto z)
                      {
                          using W = decltype (tag);
                          return tanh<W> (z);
                      });
}

// New cell and hidden values of a block of units from the activated gates and the previous cell.
template <typename W>
inline void updateCell (typename W::Reg inputGate, typename W::Reg candidate, typename W::Reg forgetGate,
                        typename W::Reg outputGate, typename W::Reg& cell, typename W::Reg& hidden)
{
    cell = W::add (W::mul (inputGate, candidate), W::mul (forgetGate, cell));
    hidden = W::mul (outputGate, tanh<W> (cell));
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

    activateGates<V, numInputs, channels> (gates);

    const auto gateAt = [&gates] (int c, int slot, int k) { return gates[c] + slot * hiddenSize + k; };
    const auto updateBlock = [&] (auto tag, int k)
    {
        using W = decltype (tag);

        for (int c = 0; c < channels; ++c)
        {
            auto& state = *states[c];
            auto cell = W::load (state.cellState + k);
            typename W::Reg hidden;
            updateCell<W> (W::load (gateAt (c, Model::inputGateSlot, k)), W::load (gateAt (c, Model::candidateSlot, k)),
                           W::load (gateAt (c, Model::forgetGateSlot, k)),
                           W::load (gateAt (c, Model::outputGateSlot, k)), cell, hidden);
            W::store (state.cellState + k, cell);
            W::store (state.hiddenState + k, hidden);
        }
    };

    if constexpr (PairsHalves<V, channels>::value)
    {
        using H = typename V::Half;
        constexpr int pairedUnit = hiddenSize / V::width * V::width;
        static_assert (pairedUnit + H::width == hiddenSize, "the remainder must be one half vector");

        for (int k = 0; k < pairedUnit; k += V::width)
            updateBlock (V{}, k);

        const auto joined = [&] (const float* left, const float* right)
        { return V::joinHalves (H::load (left), H::load (right)); };
        const auto joinedGate = [&] (int slot)
        { return joined (gateAt (0, slot, pairedUnit), gateAt (1, slot, pairedUnit)); };

        auto cell = joined (states[0]->cellState + pairedUnit, states[1]->cellState + pairedUnit);
        typename V::Reg hidden;
        updateCell<V> (joinedGate (Model::inputGateSlot), joinedGate (Model::candidateSlot),
                       joinedGate (Model::forgetGateSlot), joinedGate (Model::outputGateSlot), cell, hidden);

        for (int c = 0; c < channels; ++c)
        {
            H::store (states[c]->cellState + pairedUnit, c == 0 ? V::lowHalf (cell) : V::highHalf (cell));
            H::store (states[c]->hiddenState + pairedUnit, c == 0 ? V::lowHalf (hidden) : V::highHalf (hidden));
        }
    }
    else
    {
        forEachBlock<V> (0, hiddenSize, updateBlock);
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

template <typename V>
constexpr LstmKernels::KernelTable makeKernelTable (const char* name)
{
    return { name,
             &processOneInput<V>,
             &processTwoInput<V>,
             &processOneInputStereo<V>,
             &processTwoInputStereo<V>,
             &applyElementWise<V, &exponential<V>>,
             &applyElementWise<V, &sigmoid<V>>,
             &applyElementWise<V, &tanh<V>> };
}
} // namespace
