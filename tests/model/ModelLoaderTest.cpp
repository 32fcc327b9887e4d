// load_json over its failure table and the edge cases of the model file format: which exception in
// which case, all-or-nothing commit, and what a successful load changes.

#include "ModelTestSupport.h"
#include "RT_LSTM.h"
#include "RandomModel.h"
#include "ReferenceLstm.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <stdexcept>

using modeltest::sameBits;
using OrderedJson = nlohmann::ordered_json;

namespace
{
// Fixed seeds make both base networks the same on each run. The table's cases edit JSON built from
// them, never the weights themselves.
const auto baseOneInput = reference::randomWeights (1, 101, 0.6f);
const auto baseTwoInput = reference::randomWeights (2, 102, 0.6f);

// A model file laid out like the shipped ones: members in their order, ", " and ": " separators.
OrderedJson shippedLayout (const reference::ModelWeights& weights)
{
    // ordered_json keeps members in the order they are added, whereas plain nlohmann::json sorts
    // them by key. The order of the assignments below is therefore the order in the file.
    OrderedJson file;
    file["model_data"] = OrderedJson::object();
    auto& data = file["model_data"];
    data["model"] = "SimpleRNN";
    data["input_size"] = weights.inputSize;
    data["skip"] = 1;
    data["output_size"] = 1;
    data["unit_type"] = "LSTM";
    data["num_layers"] = 1;
    data["hidden_size"] = 40;
    data["bias_fl"] = true;
    // ordered_json stores its members in a vector, so adding this one may move model_data. The
    // reference data must not be used from here on.
    auto& state = file["state_dict"];
    state["rec.weight_ih_l0"] = weights.weightIh;
    state["rec.weight_hh_l0"] = weights.weightHh;
    state["rec.bias_ih_l0"] = weights.biasIh;
    state["rec.bias_hh_l0"] = weights.biasHh;
    // The output weights form a matrix with a single row, so the 40 values are wrapped in an outer
    // array. The bias likewise becomes an array of one number.
    state["lin.weight"] = OrderedJson::array ({ OrderedJson (weights.linWeight) });
    state["lin.bias"] = OrderedJson::array ({ weights.linBias });
    return file;
}

// The kinds are ordered by how they are caught: a parse error is also a library error. A case that
// expects libraryError accepts parseError too, but not the other way round.
enum class Outcome
{
    loads,
    parseError,   // the JSON library's parse error
    libraryError, // any exception of the JSON library (failed lookup or conversion), parse errors included
    runtimeError  // std::runtime_error, not one of the library's
};

using Edit = std::function<std::string (OrderedJson& file)>;
using ExpectedWeights = std::function<reference::ModelWeights (reference::ModelWeights)>;

// One row of the table. The edit receives its own copy of the base file and returns the text to
// write, so it can also return something that is no JSON at all. The function expected maps the
// base weights to those the loaded network must have. By default they are unchanged, which is what
// cases with ignored or rearranged content need.
struct LoaderCase
{
    const char* name;
    // Selects the base network, 1 for baseOneInput and 2 for baseTwoInput. In cases that load, it
    // is also the input size the model must report.
    int baseInputs;
    Edit edit;
    Outcome outcome;
    ExpectedWeights expected = [] (reference::ModelWeights w) { return w; };
};

std::string dumped (const OrderedJson& file)
{
    return file.dump();
}

// Turns a change made in place into an Edit that returns the changed file's text, for the cases
// where the result is still valid JSON.
Edit editing (std::function<void (OrderedJson&)> change)
{
    return [change] (OrderedJson& file)
    {
        change (file);
        return dumped (file);
    };
}

OrderedJson& state (OrderedJson& file)
{
    return file["state_dict"];
}

// Returned by an edit in place of file text. The test compares against it and then uses a path
// where nothing was written, so this text must differ from all real case texts.
const std::string missingFile = "\x01missing";

// The failing cases each break one thing in a valid file, so the outcome can be traced to it.
// Fractions are cut toward zero before the range check: 1.9 gives 1 and loads, 0.99 gives 0 and
// fails. 2^32 + 1 would become 1 if wrapped to 32 bits, and so would pass unnoticed. Sizes are
// minimums: a recurrent row of 39 fails while one of 41 loads with the last value ignored.
const LoaderCase loaderCases[] = {
    // Files that cannot be read or parsed.
    { "missing file", 1, [] (OrderedJson&) { return missingFile; }, Outcome::parseError },
    { "empty file", 1, [] (OrderedJson&) { return std::string(); }, Outcome::parseError },
    { "truncated text", 1, [] (OrderedJson& f) { return dumped (f).substr (0, 5000); }, Outcome::parseError },
    { "not JSON", 1, [] (OrderedJson&) { return std::string ("model_data: 1"); }, Outcome::parseError },

    // input_size.
    { "no input_size", 1, editing ([] (OrderedJson& f) { f["model_data"].erase ("input_size"); }),
      Outcome::libraryError },
    { "no model_data", 1, editing ([] (OrderedJson& f) { f.erase ("model_data"); }), Outcome::libraryError },
    { "model_data not an object", 1, editing ([] (OrderedJson& f) { f["model_data"] = 1; }), Outcome::libraryError },
    { "top level an array", 1, [] (OrderedJson& f) { return "[" + dumped (f) + "]"; }, Outcome::libraryError },
    { "input_size a string", 1, editing ([] (OrderedJson& f) { f["model_data"]["input_size"] = "1"; }),
      Outcome::libraryError },
    { "input_size null", 1, editing ([] (OrderedJson& f) { f["model_data"]["input_size"] = nullptr; }),
      Outcome::libraryError },
    { "input_size 0", 1, editing ([] (OrderedJson& f) { f["model_data"]["input_size"] = 0; }), Outcome::runtimeError },
    { "input_size 3", 1, editing ([] (OrderedJson& f) { f["model_data"]["input_size"] = 3; }), Outcome::runtimeError },
    { "input_size -1", 1, editing ([] (OrderedJson& f) { f["model_data"]["input_size"] = -1; }),
      Outcome::runtimeError },
    { "input_size false", 1, editing ([] (OrderedJson& f) { f["model_data"]["input_size"] = false; }),
      Outcome::runtimeError },
    { "input_size 0.99", 1, editing ([] (OrderedJson& f) { f["model_data"]["input_size"] = 0.99; }),
      Outcome::runtimeError },
    { "input_size 1.9 counts as 1", 1, editing ([] (OrderedJson& f) { f["model_data"]["input_size"] = 1.9; }),
      Outcome::loads },
    { "input_size true counts as 1", 1, editing ([] (OrderedJson& f) { f["model_data"]["input_size"] = true; }),
      Outcome::loads },
    { "input_size 2.5 counts as 2", 2, editing ([] (OrderedJson& f) { f["model_data"]["input_size"] = 2.5; }),
      Outcome::loads },
    // Values no int holds are not wrapped or cut into range.
    { "input_size 2^32 + 1", 1, editing ([] (OrderedJson& f) { f["model_data"]["input_size"] = 4294967297ull; }),
      Outcome::runtimeError },
    { "input_size 1e300", 1, editing ([] (OrderedJson& f) { f["model_data"]["input_size"] = 1e300; }),
      Outcome::runtimeError },
    { "input_size -1e300", 1, editing ([] (OrderedJson& f) { f["model_data"]["input_size"] = -1e300; }),
      Outcome::runtimeError },

    // Members of state_dict: missing, wrong kind, a wrong element anywhere.
    { "no lin.bias", 1, editing ([] (OrderedJson& f) { state (f).erase ("lin.bias"); }), Outcome::libraryError },
    { "no rec.weight_hh_l0", 1, editing ([] (OrderedJson& f) { state (f).erase ("rec.weight_hh_l0"); }),
      Outcome::libraryError },
    { "no state_dict", 1, editing ([] (OrderedJson& f) { f.erase ("state_dict"); }), Outcome::libraryError },
    { "lin.bias a number", 1, editing ([] (OrderedJson& f) { state (f)["lin.bias"] = 0.5; }), Outcome::libraryError },
    { "matrix row a number", 1, editing ([] (OrderedJson& f) { state (f)["rec.weight_hh_l0"][7] = 0.5; }),
      Outcome::libraryError },
    { "string in a recurrent row", 1, editing ([] (OrderedJson& f) { state (f)["rec.weight_hh_l0"][3][5] = "0.1"; }),
      Outcome::libraryError },
    { "string in a recurrent row beyond the 160th", 1,
      editing (
          [] (OrderedJson& f)
          {
              // This is a copy of the first row, so the 160 needed rows stay valid. Only the added
              // row 161 holds a string. Extra rows are ignored as weights, but their elements must
              // still be numbers.
              auto row = state (f)["rec.weight_hh_l0"][0];
              row[39] = "x";
              state (f)["rec.weight_hh_l0"].push_back (row);
          }),
      Outcome::libraryError },
    { "null in a bias", 1, editing ([] (OrderedJson& f) { state (f)["rec.bias_ih_l0"][159] = nullptr; }),
      Outcome::libraryError },
    { "object as input weights", 1,
      editing (
          [] (OrderedJson& f) {
              // A list of pairs that begin with a string makes a JSON object, here with the single
              // member "a".
              state (f)["rec.weight_ih_l0"] = { { "a", 1 } };
          }),
      Outcome::libraryError },

    // Sizes.
    { "159 input-weight rows", 1, editing ([] (OrderedJson& f) { state (f)["rec.weight_ih_l0"].erase (159); }),
      Outcome::runtimeError },
    { "empty input-weight row", 1,
      editing ([] (OrderedJson& f) { state (f)["rec.weight_ih_l0"][42] = OrderedJson::array(); }),
      Outcome::runtimeError },
    { "input_size 2 with rows of 1", 1, editing ([] (OrderedJson& f) { f["model_data"]["input_size"] = 2; }),
      Outcome::runtimeError },
    { "recurrent row of 39", 1, editing ([] (OrderedJson& f) { state (f)["rec.weight_hh_l0"][80].erase (39); }),
      Outcome::runtimeError },
    { "159 recurrent rows", 1, editing ([] (OrderedJson& f) { state (f)["rec.weight_hh_l0"].erase (0); }),
      Outcome::runtimeError },
    { "bias of 159", 1, editing ([] (OrderedJson& f) { state (f)["rec.bias_hh_l0"].erase (0); }),
      Outcome::runtimeError },
    { "lin.weight of 39", 1, editing ([] (OrderedJson& f) { state (f)["lin.weight"][0].erase (39); }),
      Outcome::runtimeError },
    { "lin.weight without rows", 1, editing ([] (OrderedJson& f) { state (f)["lin.weight"] = OrderedJson::array(); }),
      Outcome::runtimeError },
    { "lin.bias empty", 1, editing ([] (OrderedJson& f) { state (f)["lin.bias"] = OrderedJson::array(); }),
      Outcome::runtimeError },

    // Accepted variations that must give exactly the same network.
    { "lin.weight of 41, the last ignored", 1,
      editing ([] (OrderedJson& f) { state (f)["lin.weight"][0].push_back (9.0); }), Outcome::loads },
    { "extra rows and values ignored", 1,
      editing (
          [] (OrderedJson& f)
          {
              // Each matrix and vector gets something beyond its needed size, and only the first
              // input-weight row is lengthened, so the rows differ in length. The added values are
              // large enough to change the output if any were used, and the expected weights are
              // still the plain base.
              auto& s = state (f);
              for (auto& row : s["rec.weight_hh_l0"])
                  row.push_back (5.0);
              s["rec.weight_hh_l0"].push_back (s["rec.weight_hh_l0"][0]);
              s["rec.weight_ih_l0"][0].push_back (7.0);
              s["rec.bias_ih_l0"].push_back (1.0);
              s["lin.weight"].push_back (s["lin.weight"][0]);
              s["lin.bias"].push_back (3.0);
          }),
      Outcome::loads },
    { "extra members ignored", 1,
      editing (
          [] (OrderedJson& f)
          {
              // Members the loader does not look up may have any type, even a string beside the
              // weight matrices.
              f["model_data"]["comment"] = { 1, 2 };
              state (f)["rec.weight_hr_l0"] = "unused";
              f["version"] = 3;
          }),
      Outcome::loads },
    { "members in reverse order", 1,
      [] (OrderedJson& f)
      {
          // state_dict now comes before model_data, so a loader that needs input_size before it
          // meets the weights would fail. The indented dump also puts line breaks and extra spaces
          // between the tokens.
          OrderedJson reversed;
          OrderedJson data, dict;
          for (auto it = f["model_data"].rbegin(); it != f["model_data"].rend(); ++it)
              data[it.key()] = it.value();
          for (auto it = state (f).rbegin(); it != state (f).rend(); ++it)
              dict[it.key()] = it.value();
          reversed["state_dict"] = dict;
          reversed["model_data"] = data;
          return reversed.dump (2);
      },
      Outcome::loads },
    { "text after the top-level object", 1, [] (OrderedJson& f) { return dumped (f) + "\n}garbage{ \"x\": "; },
      Outcome::loads },
    { "whole bias in the input-side vector", 1,
      editing (
          [] (OrderedJson& f)
          {
              // Both halves of the bias are added as floats and the other vector is set to zero.
              // The outcome must equal the base network bit for bit, so the loader's own sum has
              // to round as this one does. A sum formed in double and then used unrounded could
              // give other bits.
              auto& s = state (f);
              for (size_t r = 0; r < 160; ++r)
              {
                  s["rec.bias_ih_l0"][r] = s["rec.bias_ih_l0"][r].get<float>() + s["rec.bias_hh_l0"][r].get<float>();
                  s["rec.bias_hh_l0"][r] = 0.0;
              }
          }),
      Outcome::loads },
    { "booleans count as 1 and 0", 1,
      editing (
          [] (OrderedJson& f)
          {
              // The expected weights below change the same two positions, to 1 and 0, so the
              // result is compared with a network holding those numbers.
              state (f)["rec.weight_hh_l0"][10][3] = true;
              state (f)["rec.bias_ih_l0"][20] = false;
          }),
      Outcome::loads,
      [] (reference::ModelWeights w)
      {
          w.weightHh[10][3] = 1.0f;
          w.biasIh[20] = 0.0f;
          return w;
      } },
    { "two-input model", 2, editing ([] (OrderedJson&) {}), Outcome::loads },
};

// Both networks loaded with other weights and run, so weights, state and ramp are all in use.
std::unique_ptr<RT_LSTM> modelInUse (const modeltest::ScratchFolder& folder, int lastLoadedInputs)
{
    auto model = std::make_unique<RT_LSTM>();
    const auto one = folder.write ("in-use-1.json", reference::toModelFileText (reference::randomWeights (1, 7, 0.5f)));
    const auto two = folder.write ("in-use-2.json", reference::toModelFileText (reference::randomWeights (2, 8, 0.5f)));
    // The network named by lastLoadedInputs is loaded second, because the most recent load decides
    // inputSize. For 1 the order is the two-input file, then the one-input file.
    model->load_json ((lastLoadedInputs == 1 ? two : one).c_str());
    model->load_json ((lastLoadedInputs == 1 ? one : two).c_str());

    // Input and output share one buffer, so the second call takes the first one's output as its
    // signal. Both networks have then left their initial state.
    auto signal = modeltest::randomSignal (100, 9, 1.0f);
    model->process (signal.data(), signal.data(), 100);
    model->process (signal.data(), 0.35f, signal.data(), 100);
    return model;
}

// Outputs of the two process variants for the same input, kept apart so that each network can be
// compared alone.
struct Run
{
    std::vector<float> oneInput, twoInput;
};

// The input comes from a fixed seed, so calls on two models can be compared. Running a model
// advances its recurrent state and conditioning, so those have to be compared before this is
// called. The conditioning of 0.8 differs from the 0.35 used in modelInUse, so a wrong starting
// value can show in the output.
Run runBothVariants (RT_LSTM& model)
{
    const auto input = modeltest::randomSignal (200, 10, 1.0f);
    Run run{ std::vector<float> (input.size()), std::vector<float> (input.size()) };
    model.process (input.data(), run.oneInput.data(), (int)input.size());
    model.process (input.data(), 0.8f, run.twoInput.data(), (int)input.size());
    return run;
}

// Compares the hidden and cell values but not the weights, because the weights of the network just
// loaded are supposed to differ.
template <int numInputs>
bool sameState (const LstmModel<numInputs>& a, const LstmModel<numInputs>& b)
{
    return sameBits ({ std::begin (a.hiddenState), std::end (a.hiddenState) },
                     { std::begin (b.hiddenState), std::end (b.hiddenState) }) &&
           sameBits ({ std::begin (a.cellState), std::end (a.cellState) },
                     { std::begin (b.cellState), std::end (b.cellState) });
}

// The handlers go from the special to the general: parse_error derives from json::exception, so in
// the reverse order it would never be reported as itself. The library's exceptions do not derive
// from std::runtime_error, so the last handler gets only the others. Any other type escapes and
// fails the test. The message is left untouched when the load succeeds.
Outcome attemptLoad (RT_LSTM& model, const std::string& path, std::string& message)
{
    try
    {
        model.load_json (path.c_str());
        return Outcome::loads;
    }
    catch (const nlohmann::json::parse_error& e)
    {
        message = e.what();
        return Outcome::parseError;
    }
    catch (const nlohmann::json::exception& e)
    {
        message = e.what();
        return Outcome::libraryError;
    }
    catch (const std::runtime_error& e)
    {
        message = e.what();
        return Outcome::runtimeError;
    }
}

// Runs the failing load on a model that last loaded a one-input file and on one that last loaded a
// two-input file. If a failure left inputSize changed to either value, one of the two passes would
// notice.
void expectFailureChangedNothing (const std::string& path, Outcome expected)
{
    modeltest::ScratchFolder folder;

    for (int lastLoaded : { 1, 2 })
    {
        auto model = modelInUse (folder, lastLoaded);
        // The copy is taken before the attempt and is the standard for everything compared below.
        auto untouched = std::make_unique<RT_LSTM> (*model);
        std::string message;

        const auto outcome = attemptLoad (*model, path, message);

        // A JSON pointer into an array fails with the library's parse error, which is one of its exceptions.
        const bool asExpected =
            outcome == expected || (expected == Outcome::libraryError && outcome == Outcome::parseError);
        // A wrong outcome does not end the test, so the checks for changed state still run and
        // report.
        EXPECT_TRUE (asExpected) << "outcome " << static_cast<int> (outcome) << ": " << message;

        // These members are compared before the runs below, which themselves change the
        // conditioning.
        EXPECT_EQ (model->inputSize, untouched->inputSize);
        EXPECT_EQ (model->lastConditioning, untouched->lastConditioning);
        // Equal output from both networks shows that weights and recurrent state survived,
        // including those of the network the file did not describe.
        const auto got = runBothVariants (*model);
        const auto want = runBothVariants (*untouched);
        EXPECT_TRUE (sameBits (want.oneInput, got.oneInput));
        EXPECT_TRUE (sameBits (want.twoInput, got.twoInput));
    }
}

// Checks a successful load twice: the new network must compute what the reference does, and
// loading into a model already in use must leave alone what the file does not cover.
void expectLoadedNetwork (const std::string& path, const reference::ModelWeights& expectedWeights)
{
    const int inputs = expectedWeights.inputSize;

    // A fresh model runs exactly the expected network.
    {
        RT_LSTM model;
        model.load_json (path.c_str());
        EXPECT_EQ (model.inputSize, inputs);

        // The reference works from the expected weights directly and never reads the file, so an
        // error in reading or arranging the values shows up as different output.
        reference::ReferenceLstm expected (expectedWeights);
        const auto input = modeltest::randomSignal (300, 11, 1.0f);
        std::vector<float> want (input.size()), got (input.size());

        if (inputs == 1)
        {
            expected.process (input.data(), want.data(), (int)input.size());
            model.process (input.data(), got.data(), (int)input.size());
        }
        else
        {
            expected.process (input.data(), 0.6f, want.data(), (int)input.size());
            model.process (input.data(), 0.6f, got.data(), (int)input.size());
        }

        EXPECT_TRUE (sameBits (want, got));
    }

    // A model in use keeps its other network and every recurrent value.
    modeltest::ScratchFolder folder;
    // The other input size was loaded last, so this load has to switch inputSize. For a one-input
    // file the model starts out with 2.
    auto model = modelInUse (folder, inputs == 1 ? 2 : 1);
    auto before = std::make_unique<RT_LSTM> (*model);
    model->load_json (path.c_str());

    EXPECT_EQ (model->inputSize, inputs);
    // The state is compared for both networks. The one being replaced gets new weights but carries
    // on with its old hidden and cell values.
    EXPECT_TRUE (sameState (model->oneInputModel, before->oneInputModel));
    EXPECT_TRUE (sameState (model->twoInputModel, before->twoInputModel));
    EXPECT_EQ (model->lastConditioning, before->lastConditioning);

    const auto got = runBothVariants (*model);
    const auto want = runBothVariants (*before);
    // Only the network that was not loaded is compared: for a one-input file that is the two-input
    // output. The other one has new weights, so its output is expected to differ.
    EXPECT_TRUE (sameBits (inputs == 1 ? want.twoInput : want.oneInput, inputs == 1 ? got.twoInput : got.oneInput));
}

TEST (ModelLoader, FollowsTheFailureTableAndTheFormatsEdgeCases)
{
    modeltest::ScratchFolder folder;

    for (const auto& loaderCase : loaderCases)
    {
        SCOPED_TRACE (loaderCase.name);
        const auto& base = loaderCase.baseInputs == 1 ? baseOneInput : baseTwoInput;
        // The file is rebuilt for each case, so an edit cannot carry over into the next one.
        auto file = shippedLayout (base);
        const auto text = loaderCase.edit (file);
        // For a missing file the path lies inside the scratch folder, but nothing is written
        // there.
        const auto path = text == missingFile ? folder.pathOf ("no-such-file.json") : folder.write ("case.json", text);

        if (loaderCase.outcome == Outcome::loads)
            expectLoadedNetwork (path, loaderCase.expected (base));
        else
            expectFailureChangedNothing (path, loaderCase.outcome);
    }
}

TEST (ModelLoader, ShippedLayoutIsWhatTheFormatDescribes)
{
    // The table's base text must itself be a model file of the shipped shape, or the cases prove little.
    const auto text = dumped (shippedLayout (baseOneInput));
    // dump() without an indent writes no spaces after the separators, so the expected text has
    // none. The match at position 0 also shows that model_data comes first and its members keep
    // their order.
    EXPECT_EQ (text.rfind ("{\"model_data\":{\"model\":\"SimpleRNN\",\"input_size\":1,", 0), 0u);

    const auto parsed = nlohmann::json::parse (text);
    // 160 is four gates of 40 hidden units, and index 159 below is the last recurrent row, so the
    // matrix is checked at its far end.
    EXPECT_EQ (parsed["state_dict"]["rec.weight_ih_l0"].size(), 160u);
    EXPECT_EQ (parsed["state_dict"]["rec.weight_hh_l0"][159].size(), 40u);
    EXPECT_EQ (parsed["state_dict"]["lin.weight"].size(), 1u);
    EXPECT_EQ (parsed["state_dict"]["lin.weight"][0].size(), 40u);
    EXPECT_EQ (parsed["state_dict"]["lin.bias"].size(), 1u);
}

TEST (ModelLoader, DirectoryInsteadOfFileFailsLikeAnUnreadableFile)
{
    modeltest::ScratchFolder folder;
    // An empty name makes the path that of the folder itself. It exists but has no content to
    // read, so parsing has to fail as it does for a missing file.
    expectFailureChangedNothing (folder.pathOf (""), Outcome::parseError);
}

TEST (Transpose, SwapsRowsAndColumns)
{
    // The matrix is not square, so a mix-up of row and column counts cannot go unnoticed. Element
    // 2 moves from row 0, column 1 to row 1, column 0.
    const std::vector<std::vector<float>> matrix{ { 1, 2, 3 }, { 4, 5, 6 } };
    const std::vector<std::vector<float>> expected{ { 1, 4 }, { 2, 5 }, { 3, 6 } };

    EXPECT_EQ (transpose (matrix), expected);
    // Transposing twice must give the original back, which also covers a matrix with more rows
    // than columns.
    EXPECT_EQ (transpose (expected), matrix);
    // An empty matrix has no first row from which a width could be taken, and the result must be
    // empty too.
    EXPECT_TRUE (transpose ({}).empty());
}
} // namespace
