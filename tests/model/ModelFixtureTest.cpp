// Cross-check against an independent implementation: model files with random weights and the outputs
// a float64 numpy LSTM computed for them (tools/model_fixture). Catches gate-order, transpose and
// bias mistakes that agreement with our own reference cannot.

#include "ModelTestSupport.h"
#include "RT_LSTM.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <string>

namespace
{
// Largest absolute difference allowed per sample between the single-precision output and the
// double-precision one.
constexpr double tolerance = 1e-5;

// The macro has to be a string literal: it joins with "/fixtures/" at compile time, and only then
// is the name appended.
std::string fixturePath (const std::string& name)
{
    return QM_MODEL_TEST_DIR "/fixtures/" + name;
}

// A fixture that is missing or malformed makes parse throw, so the test fails there and does not
// go on with empty data.
nlohmann::json readFixture (const std::string& name)
{
    std::ifstream stream (fixturePath (name));
    return nlohmann::json::parse (stream);
}

// Empty data counts as a failure, because a comparison of nothing would otherwise pass.
testing::AssertionResult closeTo (const std::vector<double>& expected, const std::vector<float>& actual)
{
    if (expected.size() != actual.size() || expected.empty())
        return testing::AssertionFailure() << "sizes differ or empty";

    double worst = 0.0;
    size_t worstAt = 0;

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const double error = std::fabs (expected[i] - (double)actual[i]);

        if (! (error <= worst))
        {
            worst = error;
            worstAt = i;
        }
    }

    if (worst <= tolerance)
        return testing::AssertionSuccess();

    return testing::AssertionFailure() << "sample " << worstAt << " off by " << worst << ": expected "
                                       << expected[worstAt] << ", got " << actual[worstAt];
}

class IndependentCrossCheck : public testing::TestWithParam<LstmKernels::Isa>
{
};

TEST_P (IndependentCrossCheck, OneInputModelMatchesFloat64Lstm)
{
    QM_SKIP_UNLESS_SUPPORTED (GetParam());
    // This has to follow the support check. It needs a name, since a temporary would be destroyed
    // at the end of the statement and not live through the load and the processing below.
    modeltest::ScopedKernels path (GetParam());
    const auto expected = readFixture ("one_input_expected.json");
    // The input is read as float, which is what the model takes, while the expected output stays
    // double so that the comparison adds no rounding of its own.
    const auto input = expected["input"].get<std::vector<float>>();

    RT_LSTM model;
    model.load_json (fixturePath ("one_input_model.json").c_str());
    // An assertion that ends the test, since the call below fits only a one-input model.
    ASSERT_EQ (model.inputSize, 1);

    std::vector<float> output (input.size());
    model.process (input.data(), output.data(), (int)input.size());
    EXPECT_TRUE (closeTo (expected["output"].get<std::vector<double>>(), output));
}

TEST_P (IndependentCrossCheck, TwoInputModelMatchesFloat64LstmThroughRamps)
{
    QM_SKIP_UNLESS_SUPPORTED (GetParam());
    modeltest::ScopedKernels path (GetParam());
    const auto expected = readFixture ("two_input_expected.json");

    RT_LSTM model;
    model.load_json (fixturePath ("two_input_model.json").c_str());
    ASSERT_EQ (model.inputSize, 2);

    // The blocks run in file order on one model without a reset, so each starts from the state and
    // conditioning the previous one left. Skipping or reordering one would make all later
    // expectations wrong.
    for (const auto& block : expected["blocks"])
    {
        const auto input = block["input"].get<std::vector<float>>();
        std::vector<float> output (input.size());
        model.process (input.data(), block["conditioning"].get<float>(), output.data(), (int)input.size());
        // A block that is off does not end the test, so the later ones are still reported.
        EXPECT_TRUE (closeTo (block["output"].get<std::vector<double>>(), output));
    }
}

INSTANTIATE_TEST_SUITE_P (Paths, IndependentCrossCheck, testing::ValuesIn (modeltest::allIsas), modeltest::isaName);
} // namespace
