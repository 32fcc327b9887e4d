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

    static Reg load (const float* p) { return _mm_loadu_ps (p); }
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

    static Reg load (const float* p) { return _mm256_loadu_ps (p); }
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

    static Reg load (const float* p) { return _mm512_loadu_ps (p); }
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

// Single-precision exp with Cephes range reduction: every constant and every rounding as specified.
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

template <typename V, int numInputs>
inline float step (LstmModel<numInputs>& model, const float* x)
{
    using Reg = typename V::Reg;
    using Model = LstmModel<numInputs>;
    constexpr int hiddenSize = Model::hiddenSize;
    constexpr int rowSize = Model::rowSize;
    constexpr int vectorsPerRow = rowSize / V::width;
    constexpr int chunk = 10; // accumulators kept in registers across the 40 recurrent terms
    static_assert (vectorsPerRow % chunk == 0, "rows must split into whole chunks");

    alignas (64) float gates[rowSize];

    for (int first = 0; first < vectorsPerRow; first += chunk)
    {
        Reg sums[chunk];

        for (int v = 0; v < chunk; ++v)
            sums[v] = V::zero();

        // Each unit's recurrent sum runs from 0 over ascending previous hidden values.
        for (int j = 0; j < hiddenSize; ++j)
        {
            const auto h = V::broadcast (model.hiddenState[j]);
            const float* row = model.recurrentWeights[j] + first * V::width;

#pragma GCC unroll 10
            for (int v = 0; v < chunk; ++v)
                sums[v] = V::add (sums[v], V::mul (V::load (row + v * V::width), h));
        }

        for (int v = 0; v < chunk; ++v)
        {
            const int offset = (first + v) * V::width;
            auto inputTerm = V::mul (V::load (model.inputWeights[0] + offset), V::broadcast (x[0]));

            if constexpr (numInputs == 2)
                inputTerm = V::add (inputTerm, V::mul (V::load (model.inputWeights[1] + offset), V::broadcast (x[1])));

            V::store (gates + offset, V::add (V::add (sums[v], V::load (model.gateBias + offset)), inputTerm));
        }
    }

    forEachBlock<V> (0, Model::sigmoidUnits,
                     [&gates] (auto tag, int offset)
                     {
                         using W = decltype (tag);
                         W::store (gates + offset, sigmoid<W> (W::load (gates + offset)));
                     });

    forEachBlock<V> (Model::sigmoidUnits, rowSize,
                     [&gates] (auto tag, int offset)
                     {
                         using W = decltype (tag);
                         W::store (gates + offset, tanh<W> (W::load (gates + offset)));
                     });

    const float* inputGate = gates + Model::inputGateSlot * hiddenSize;
    const float* forgetGate = gates + Model::forgetGateSlot * hiddenSize;
    const float* outputGate = gates + Model::outputGateSlot * hiddenSize;
    const float* candidate = gates + Model::candidateSlot * hiddenSize;

    forEachBlock<V> (0, hiddenSize,
                     [&] (auto tag, int k)
                     {
                         using W = decltype (tag);
                         const auto cell = W::add (W::mul (W::load (inputGate + k), W::load (candidate + k)),
                                                   W::mul (W::load (forgetGate + k), W::load (model.cellState + k)));
                         W::store (model.cellState + k, cell);
                         W::store (model.hiddenState + k, W::mul (W::load (outputGate + k), tanh<W> (cell)));
                     });

    // Dense sum in four lanes whatever the vector width: lane l adds units l, l + 4, ..., l + 36 in order.
    auto lanes = Vec4::zero();

    for (int k = 0; k < hiddenSize; k += Vec4::width)
        lanes = Vec4::add (lanes, Vec4::mul (Vec4::load (model.denseWeights + k), Vec4::load (model.hiddenState + k)));

    alignas (16) float lane[4];
    Vec4::store (lane, lanes);
    return ((lane[0] + lane[1]) + (lane[2] + lane[3])) + model.denseBias;
}

template <typename V>
void processOneInput (LstmModel<1>& model, const float* in, float* out, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = in[i];
        out[i] = step<V> (model, &x) + x;
    }
}

template <typename V>
void processTwoInput (LstmModel<2>& model, const float* in, float* out, int numSamples,
                      LstmKernels::ConditioningRamp ramp, float* inputFrame)
{
    for (int i = 0; i < numSamples; ++i)
    {
        inputFrame[0] = in[i];
        inputFrame[1] = ramp.active ? ramp.start + static_cast<float> (i + 1) * ramp.step : ramp.target;
        out[i] = step<V> (model, inputFrame) + inputFrame[0];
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
             &applyElementWise<V, &exponential<V>>,
             &applyElementWise<V, &sigmoid<V>>,
             &applyElementWise<V, &tanh<V>> };
}
} // namespace
