// The six models the plug-in carries, read from the committed files: their exact text format, the
// outputs PyTorch gave for them (gate order, bias sum and transposition on real weights), and how
// they behave on silence, offsets, steps far beyond full scale and long loud noise.

#include "ModelTestSupport.h"
#include "RT_LSTM.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Each name selects a model file and a fixture of the same stem, and also becomes the test's
// suffix, so it may hold only letters, digits and underscores.
const char* const embeddedModels[] = { "t", "p1", "p2", "t_overdrive", "p1_overdrive", "p2_overdrive" };

// Converts the durations of the stress signals and the 100 ms settling time into samples.
constexpr int sampleRate = 48000;

std::string modelPath (const std::string& name)
{
    return std::string (QM_MODEL_TEST_DIR) + "/../../Resources/models/" + name + ".json";
}

std::string fixturePath (const std::string& name)
{
    return std::string (QM_MODEL_TEST_DIR) + "/fixtures/embedded/" + name + ".txt";
}

// Binary mode keeps carriage returns and line feeds as they are stored, which the one-line check
// depends on. A file that cannot be opened gives an empty string, not an error, so callers have to
// check for that.
std::string readFile (const std::string& path)
{
    std::ifstream stream (path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// A load that fails throws, which ends the calling test before the model is run.
std::unique_ptr<RT_LSTM> loadModel (const std::string& name)
{
    auto model = std::make_unique<RT_LSTM>();
    model->load_json (modelPath (name).c_str());
    return model;
}

// Runs the whole signal in uneven blocks, so state is carried across calls as in a host.
std::vector<float> run (RT_LSTM& model, const std::vector<float>& input)
{
    // One cycle covers 1704 samples. The modulus in the loop must equal the number of entries
    // here.
    static const int blockSizes[] = { 512, 1, 127, 64, 1000 };
    std::vector<float> output (input.size());
    size_t position = 0;

    for (int block = 0; position < input.size(); ++block)
    {
        // The last block is cut to what remains. The model is not reset before or after, so a
        // caller that wants a fresh start has to do that itself.
        const auto length = std::min (input.size() - position, (size_t)blockSizes[block % 5]);
        model.process (input.data() + position, output.data() + position, (int)length);
        position += length;
    }

    return output;
}

// Significant digits of a decimal number as written: "0.05310000106692314" has 16, "1.5e-05" has 2.
int significantDigits (std::string text)
{
    // The exponent is cut off first, so its digits are not counted.
    if (const auto e = text.find_first_of ("eE"); e != std::string::npos)
        text.resize (e);

    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9')
            digits += c;

    // Leading zeros carry no precision: "0.0531" leaves "531". A number made of zeros alone has no
    // first digit to find and counts as one digit.
    const auto first = digits.find_first_not_of ('0');
    if (first == std::string::npos)
        return 1;

    digits.erase (0, first);
    // Trailing zeros are dropped only when there is a decimal point: "1.0" counts 1, while "100"
    // keeps all 3. One digit is always left.
    if (text.find ('.') != std::string::npos)
        while (digits.size() > 1 && digits.back() == '0')
            digits.pop_back();

    return (int)digits.size();
}

// Without a precision argument, to_chars writes the fewest digits that read back as the same
// double. Its scientific notation does not disturb the comparison, because significantDigits
// ignores the exponent and the position of the point. 64 characters are more than the shortest
// form of a double can need.
int shortestDigits (double value)
{
    char buffer[64];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::scientific);
    return significantDigits (std::string (buffer, result.ptr));
}

// Every number token outside the quoted keys and values.
std::vector<std::string> numberTokens (const std::string& text)
{
    std::vector<std::string> tokens;

    for (size_t i = 0; i < text.size();)
    {
        if (text[i] == '"')
        {
            // A quoted string is jumped as a whole, so the 0 in "rec.weight_ih_l0" is not taken
            // for a number. This relies on strings that contain no escaped quotes.
            i = text.find ('"', i + 1) + 1;
            continue;
        }

        if (text[i] == '-' || (text[i] >= '0' && text[i] <= '9'))
        {
            // The token runs on over all characters a number may contain, so "1.5e-05" stays in
            // one piece. If the text ends with the number, end is npos: substr then takes the rest
            // and the loop stops.
            const auto end = text.find_first_not_of ("0123456789.eE+-", i);
            tokens.push_back (text.substr (i, end - i));
            i = end;
            continue;
        }

        ++i;
    }

    return tokens;
}

class EmbeddedModel : public testing::TestWithParam<const char*>
{
};

TEST_P (EmbeddedModel, FileIsOneLineInTheExportLayout)
{
    const auto text = readFile (modelPath (GetParam()));
    ASSERT_FALSE (text.empty());

    EXPECT_EQ (text.find_first_of ("\r\n"), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ (text.rfind ("{\"model_data\": {\"model\": \"SimpleRNN\", \"input_size\": 1, \"skip\": 1, "
                           "\"output_size\": 1, \"unit_type\": \"LSTM\", \"num_layers\": 1, \"hidden_size\": 40, "
                           "\"bias_fl\": true}, \"state_dict\": {\"rec.weight_ih_l0\": [[",
                           0),
               0u);
    // The three brackets close the lin.bias array, state_dict and the top-level object, so nothing
    // may follow, not even a newline.
    EXPECT_EQ (text.substr (text.size() - 3), "]}}");

    // Zero works as the starting point because the text begins with the prefix checked above, so
    // any of these keys is found later than that.
    size_t previous = 0;
    for (const char* key : { "\"rec.weight_hh_l0\": [[", "\"rec.bias_ih_l0\": [", "\"rec.bias_hh_l0\": [",
                             "\"lin.weight\": [[", "\"lin.bias\": [" })
    {
        const auto position = text.find (key);
        ASSERT_NE (position, std::string::npos) << key;
        EXPECT_GT (position, previous) << key << " out of order";
        previous = position;
    }

    // The last character has no successor, hence the bound. Quoted text is scanned as well, which
    // works because the names contain neither commas nor colons.
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == ',' || text[i] == ':')
            ASSERT_EQ (text[i + 1], ' ') << "no space after '" << text[i] << "' at " << i;

    const auto document = nlohmann::json::parse (text);
    const auto& weights = document.at ("state_dict");
    // PyTorch stacks the four LSTM gates along the first dimension, so 40 hidden units give 4 * 40
    // = 160 rows and bias values.
    const std::pair<const char*, std::vector<size_t>> shapes[] = {
        { "rec.weight_ih_l0", { 160, 1 } }, { "rec.weight_hh_l0", { 160, 40 } }, { "rec.bias_ih_l0", { 160 } },
        { "rec.bias_hh_l0", { 160 } },      { "lin.weight", { 1, 40 } },         { "lin.bias", { 1 } },
    };
    // The lookups below would not notice an additional member, so the count is checked separately.
    EXPECT_EQ (weights.size(), 6u);
    for (const auto& [key, shape] : shapes)
    {
        SCOPED_TRACE (key);
        const auto& member = weights.at (key);
        ASSERT_EQ (member.size(), shape[0]);
        if (shape.size() == 2)
            for (const auto& row : member)
                ASSERT_EQ (row.size(), shape[1]);
    }
}

TEST_P (EmbeddedModel, EveryWeightIsASingleWrittenAsItsShortestDecimal)
{
    const auto tokens = numberTokens (readFile (modelPath (GetParam())));
    // The description's 1, 1, 1, 1, 40 and the 6560 weights.
    ASSERT_EQ (tokens.size(), 5u + 160u + 160u * 40u + 160u + 160u + 40u + 1u);

    // Tokens 0 to 4 are the integers of the model description, for which the rules on decimals do
    // not hold.
    for (size_t i = 5; i < tokens.size(); ++i)
    {
        const auto& token = tokens[i];
        SCOPED_TRACE (token);
        const double value = std::strtod (token.c_str(), nullptr);
        ASSERT_TRUE (std::isfinite (value));
        // The file holds the double value of each float: 0.05310000106692314 survives the round
        // trip through float, while 0.0531 would come back as a different double.
        ASSERT_EQ ((double)(float)value, value) << "not a single-precision value";
        ASSERT_EQ (significantDigits (token), shortestDigits (value)) << "not the shortest decimal";

        const bool exponentForm = token.find ('e') != std::string::npos;
        const double magnitude = std::abs (value);
        // The exponent form is required for nonzero magnitudes below 1e-4 and forbidden otherwise,
        // as Python prints floats: 5e-05, but 0.0001 and 0.0.
        ASSERT_EQ (exponentForm, magnitude != 0.0 && magnitude < 1e-4);
        if (! exponentForm)
            ASSERT_NE (token.find ('.'), std::string::npos);
    }
}

TEST_P (EmbeddedModel, MatchesPyTorchOutputWithinTolerance)
{
    std::ifstream fixture (fixturePath (GetParam()));
    ASSERT_TRUE (fixture.is_open()) << fixturePath (GetParam());

    std::vector<float> input, expected;
    // Each pair is an input sample and the output expected for it. Reading stops at the end or at
    // the first text that is no number, so a damaged fixture shows up only as too few samples,
    // which the size check catches.
    for (float x, y; fixture >> x >> y;)
    {
        input.push_back (x);
        expected.push_back (y);
    }
    ASSERT_GT (input.size(), 1000u);

    auto model = loadModel (GetParam());
    const auto output = run (*model, input);

    // The largest deviation is located first, so a failure reports the worst sample once rather
    // than every sample over the limit. Index 0 is valid since the fixture has more than 1000
    // samples.
    size_t worst = 0;
    for (size_t i = 0; i < output.size(); ++i)
        if (std::abs (output[i] - expected[i]) > std::abs (output[worst] - expected[worst]))
            worst = i;

    EXPECT_LE (std::abs (output[worst] - expected[worst]), 1e-4f)
        << "sample " << worst << ": input " << input[worst] << ", PyTorch " << expected[worst] << ", got "
        << output[worst];
}

// The signal is stored as a function, so it is built only while its case runs. The 60 s noise
// alone is 2,880,000 floats. A plain function pointer accepts only lambdas without captures.
struct StressCase
{
    const char* name;
    std::vector<float> (*make)();
    // Silence from the start: the output must be at rest 100 ms after a reset, not only after the input.
    bool restFromStart = false;
};

std::vector<float> constant (float value, double seconds)
{
    return std::vector<float> ((size_t)(seconds * sampleRate), value);
}

const StressCase stressCases[] = {
    { "silence", [] { return constant (0.0f, 1.0); }, true },
    { "DC +1", [] { return constant (1.0f, 1.0); } },
    { "DC -1", [] { return constant (-1.0f, 1.0); } },
    { "DC +4", [] { return constant (4.0f, 0.5); } },
    { "steps of +-10 full scale",
      []
      {
          // Six parts of 4800 samples each, 0.6 s in all. The model runs through them without a
          // reset, and the largest jump is 20, from one sign to the other.
          std::vector<float> signal;
          for (float level : { 10.0f, -10.0f, 10.0f, 0.0f, -10.0f, 10.0f })
          {
              const auto part = constant (level, 0.1);
              signal.insert (signal.end(), part.begin(), part.end());
          }
          return signal;
      } },
    { "white noise at +12 dB for 60 s",
      []
      {
          std::mt19937 generator (12);
          // A peak of 4 is 20 * log10(4), about 12 dB above full scale.
          std::uniform_real_distribution<float> value (-4.0f, 4.0f);
          std::vector<float> signal (60 * sampleRate);
          for (auto& v : signal)
              v = value (generator);
          return signal;
      } },
};

TEST_P (EmbeddedModel, StaysBoundedAndComesBackToRestWithin100Milliseconds)
{
    auto model = loadModel (GetParam());

    for (const auto& stress : stressCases)
    {
        SCOPED_TRACE (stress.name);
        // One model serves all the cases, so without the reset the state left by one signal would
        // leak into the next.
        model->reset();
        auto input = stress.make();
        const auto inputLength = input.size();
        // The element with the largest magnitude is found and then made positive, so "DC -1" gives
        // 1. Silence gives 0, which leaves a bound of 2 for the output.
        const auto peakIn = std::abs (*std::max_element (
            input.begin(), input.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }));
        // Half a second of silence follows the signal: 4800 samples to settle and 19200 in which
        // the output must stay at rest. The original length is taken beforehand, as the later
        // checks count from it.
        input.resize (inputLength + sampleRate / 2, 0.0f);

        const auto output = run (*model, input);

        // Whatever the input, the network adds at most a couple of full scales to it.
        for (size_t i = 0; i < inputLength; ++i)
            ASSERT_TRUE (std::isfinite (output[i]) && std::abs (output[i]) <= peakIn + 2.0f)
                << "sample " << i << ": " << output[i];

        // 100 ms after the input stops (or after the start, for silence) the output is at rest.
        const auto settled = (stress.restFromStart ? 0 : inputLength) + sampleRate / 10;
        // For "DC +1" the search starts at 48000 + 4800 = 52800 of 72000 samples. For silence it
        // starts at 4800 and so covers most of the input as well.
        const auto restless =
            std::find_if (output.begin() + (long)settled, output.end(), [] (float y) { return std::abs (y) > 1e-4f; });

        // The reported position counts from the end of the input, so it can be negative in the
        // silence case.
        ASSERT_EQ (restless, output.end()) << "sample " << (restless - output.begin()) - (long)inputLength
                                           << " after the input stopped: " << *restless;
    }
}

INSTANTIATE_TEST_SUITE_P (Embedded, EmbeddedModel, testing::ValuesIn (embeddedModels),
                          [] (const testing::TestParamInfo<const char*>& info) { return std::string (info.param); });
} // namespace
