// The vector exponential, sigmoid and tanh at the edges their definitions name, on every path.

#include "ModelTestSupport.h"
#include "ReferenceLstm.h"

#include <cmath>
#include <limits>

using LstmKernels::Isa;
using modeltest::bitsOf;

namespace
{
using modeltest::exponentTies;
// Sigmoid is taken to saturate at ±88.37626, and tanh at half that, because its limit is stated on
// 2|z|.
constexpr float threshold = 88.37626f;

// Returns 2 * steps values: x itself twice, then one neighbouring float further out on each side
// per pass. With 64 steps the result holds 128 values reaching 63 representable floats below and
// above x, so an edge that is off by a single float is seen.
std::vector<float> around (float x, int steps)
{
    std::vector<float> values;
    float below = x, above = x;

    for (int i = 0; i < steps; ++i)
    {
        values.push_back (below);
        values.push_back (above);
        below = std::nextafter (below, -std::numeric_limits<float>::infinity());
        above = std::nextafter (above, std::numeric_limits<float>::infinity());
    }

    return values;
}

// The whole vector goes to the kernel in one call, while the overload below passes a length of 1.
// Tests using both therefore cover long and single-value calls.
std::vector<float> evaluate (void (*activation) (const float*, float*, int), const std::vector<float>& z)
{
    std::vector<float> result (z.size());
    activation (z.data(), result.data(), (int)z.size());
    return result;
}

float evaluate (void (*activation) (const float*, float*, int), float z)
{
    float result;
    activation (&z, &result, 1);
    return result;
}

class ActivationEdges : public testing::TestWithParam<Isa>
{
protected:
    // The check sits in SetUp so that it comes before any test body calls a kernel through
    // kernels().
    void SetUp() override { QM_SKIP_UNLESS_SUPPORTED (GetParam()); }

    const LstmKernels::KernelTable& kernels() const { return LstmKernels::kernelsFor (GetParam()); }
};

TEST_P (ActivationEdges, SigmoidSaturatesExactlyAtTheThresholds)
{
    // The 128 values around the threshold and their negations give 256 inputs, covering both
    // saturation edges in one call.
    const auto z = around (threshold, 64);
    std::vector<float> both (z);
    for (auto v : z)
        both.push_back (-v);

    const auto s = evaluate (kernels().sigmoid, both);

    for (size_t i = 0; i < both.size(); ++i)
    {
        SCOPED_TRACE (both[i]);
        // Comparing bits is stricter than comparing floats, where 0.0f equals -0.0f and would hide
        // a wrong sign.
        EXPECT_EQ (bitsOf (s[i]), bitsOf (reference::sigmoid (both[i])));

        if (both[i] >= threshold)
        {
            EXPECT_EQ (bitsOf (s[i]), bitsOf (1.0f));
        }
        else if (both[i] <= -threshold)
        {
            EXPECT_EQ (bitsOf (s[i]), bitsOf (0.0f));
        }
        else
        {
            // Just inside the lower edge the result is about 4e-39, a subnormal, so flushing
            // subnormals to zero would fail this strict bound. The upper bound has to allow 1,
            // since values this close to 1 round to it well before the threshold.
            EXPECT_GT (s[i], 0.0f);
            EXPECT_LE (s[i], 1.0f);
        }
    }

    // Inputs far outside the range, infinity included, must give the same exact 1 and 0 rather
    // than a NaN from an overflowing exponential.
    for (float far : { 1e30f, std::numeric_limits<float>::infinity() })
    {
        EXPECT_EQ (bitsOf (evaluate (kernels().sigmoid, far)), bitsOf (1.0f));
        EXPECT_EQ (bitsOf (evaluate (kernels().sigmoid, -far)), bitsOf (0.0f));
    }
}

TEST_P (ActivationEdges, TanhSwitchesBranchesAtTheDefinedPoints)
{
    // Around |z| = 0.625 (polynomial below, exponential form from there) and 2|z| = 88.37626 (exactly 1).
    std::vector<float> z;
    for (float edge : { 0.625f, threshold / 2.0f })
        for (auto v : around (edge, 64))
            z.push_back (v);

    const auto t = evaluate (kernels().tanh, z);

    for (size_t i = 0; i < z.size(); ++i)
    {
        SCOPED_TRACE (z[i]);
        EXPECT_EQ (bitsOf (t[i]), bitsOf (reference::tanh (z[i])));

        // Doubling a float is exact here, as is halving the threshold above, so this comparison
        // switches at precisely the float where the definition does.
        if (2.0f * z[i] >= threshold)
        {
            EXPECT_EQ (bitsOf (t[i]), bitsOf (1.0f));
        }
    }

    // Either side of 0.625 is its own formula: the two must meet closely, not by accident bit for bit.
    const float below = std::nextafter (0.625f, 0.0f);
    // Floats near tanh(0.625), about 0.555, are some 6e-8 apart, so 2e-7 allows each formula an
    // error of roughly three steps.
    EXPECT_NEAR (evaluate (kernels().tanh, below), std::tanh (0.625), 2e-7);
    EXPECT_NEAR (evaluate (kernels().tanh, 0.625f), std::tanh (0.625), 2e-7);
}

TEST_P (ActivationEdges, TanhIsOddBitForBit)
{
    // Zero is in the list because its negation is -0.0f, for which the result must carry the sign
    // too. 1e-40f is subnormal, and the last values lie at or beyond saturation.
    std::vector<float> z{ 0.0f, 1e-40f, 1e-20f,           0.3f,  0.625f,
                          1.0f, 10.0f,  threshold / 2.0f, 1e30f, std::numeric_limits<float>::infinity() };
    std::mt19937 generator (9);
    // The range up to 50 crosses both the formula change at 0.625 and the saturation near 44.19,
    // and the fixed seed repeats the same inputs on each run.
    std::uniform_real_distribution<float> value (0.0f, 50.0f);
    for (int i = 0; i < 2000; ++i)
        z.push_back (value (generator));

    std::vector<float> negated;
    for (auto v : z)
        negated.push_back (-v);

    const auto positive = evaluate (kernels().tanh, z);
    const auto negative = evaluate (kernels().tanh, negated);

    for (size_t i = 0; i < z.size(); ++i)
        ASSERT_EQ (bitsOf (negative[i]), bitsOf (-positive[i])) << "z = " << z[i];
}

TEST_P (ActivationEdges, ExponentRoundsHalfwayCasesToEven)
{
    const auto ties = exponentTies();
    ASSERT_GT (ties.size(), 100u);
    const auto e = evaluate (kernels().exponential, ties);
    int tiesWhereRoundingShows = 0;

    for (size_t i = 0; i < ties.size(); ++i)
    {
        // A tie has a scaled value halfway between two integers, so floor gives the lower
        // candidate and the other is one above. For 2.5, lower is 2, which is even, so odd becomes
        // 3. For 3.5, lower is 3, so even becomes 4. For -1.5, lower is -2, which stays the even
        // one. The fmod test also works for negative integers, as an odd one gives -1, not 0.
        const float lower = std::floor (ties[i] * 1.442695f);
        const float even = std::fmod (lower, 2.0f) == 0.0f ? lower : lower + 1.0f;
        const float odd = even == lower ? lower + 1.0f : lower;
        const float withEven = reference::exponentialWithExponent (ties[i], even);
        const float withOdd = reference::exponentialWithExponent (ties[i], odd);

        EXPECT_EQ (bitsOf (e[i]), bitsOf (withEven)) << "y = " << ties[i];
        tiesWhereRoundingShows += bitsOf (withEven) != bitsOf (withOdd) ? 1 : 0;
    }

    // The check means something only where the two roundings give different bits.
    EXPECT_GT (tiesWhereRoundingShows, 10);
}

// sigmoid rounds the exponent of -z, so its ties lie at the negated exponential ties; a rounding that
// is not symmetric about zero (half away from zero, half up) gives other bits on one side.
TEST_P (ActivationEdges, SigmoidRoundsHalfwayCasesToEven)
{
    int tiesWhereRoundingShows = 0;

    for (const float y : exponentTies())
    {
        // At and beyond the threshold sigmoid is exactly 0 or 1, so the choice of exponent cannot
        // show there.
        if (std::fabs (y) >= threshold)
            continue;

        const float lower = std::floor (y * 1.442695f);
        const float even = std::fmod (lower, 2.0f) == 0.0f ? lower : lower + 1.0f;
        const float odd = even == lower ? lower + 1.0f : lower;
        // For the input -y the definition is 1 / (1 + exp(y)), so the two candidate exponents are
        // applied to y itself.
        const float withEven = 1.0f / (1.0f + reference::exponentialWithExponent (y, even));
        const float withOdd = 1.0f / (1.0f + reference::exponentialWithExponent (y, odd));

        EXPECT_EQ (bitsOf (evaluate (kernels().sigmoid, -y)), bitsOf (withEven)) << "z = " << -y;
        tiesWhereRoundingShows += bitsOf (withEven) != bitsOf (withOdd) ? 1 : 0;
    }

    EXPECT_GT (tiesWhereRoundingShows, 10);
}

TEST_P (ActivationEdges, StayCloseToTheMathematicalFunctions)
{
    // Guards the constants themselves, which the bit-for-bit checks share with the reference.
    for (double z = -30.0; z <= 30.0; z += 0.01)
    {
        // The input is narrowed first and both sides use the narrowed value, so the conversion
        // error of z does not count against the kernel.
        const float x = (float)z;
        EXPECT_NEAR (evaluate (kernels().sigmoid, x), 1.0 / (1.0 + std::exp (-(double)x)), 3e-7) << x;
        EXPECT_NEAR (evaluate (kernels().tanh, x), std::tanh ((double)x), 3e-7) << x;
    }

    // The exponential runs from about 1.6e-38 to 1.7e38 here, within the normal floats, so the
    // error is measured as a ratio. An absolute bound would be meaningless at one end or the
    // other.
    for (double y = -87.0; y <= 88.0; y += 0.05)
    {
        const float x = (float)y;
        const double exact = std::exp ((double)x);
        EXPECT_NEAR (evaluate (kernels().exponential, x) / exact, 1.0, 3e-7) << x;
    }
}

INSTANTIATE_TEST_SUITE_P (Paths, ActivationEdges, testing::ValuesIn (modeltest::allIsas), modeltest::isaName);
} // namespace
