/*
 * Turns embedded model text into the LSTM and dense records that a model of one hidden size can
 * take. parseModelDocument yields a JSON value, or an empty object on any failure.
 * readLstmDocument then runs four steps in turn: it checks the value is usable, reads and reshapes
 * the weights, checks their shapes against the hidden size, and reads the metadata. The chain
 * stops at the first false, and any exception thrown inside it ends as false. A process-wide
 * relaxed atomic counts the texts handed to the parser.
 */
#include "engine/ModelDocuments.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>

using nlohmann::json;

namespace
{
// Every catch here takes std::exception, so this type and the JSON library's own errors end the
// same way.
struct MalformedDocument : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A double as float; beyond the float range (where the conversion itself
// would be undefined) it becomes an infinity of its sign.
float toFloat(double x) noexcept
{
    // For example, 1e39 is above the float maximum of about 3.4e38 and becomes HUGE_VALF, which
    // readFiniteFloat then rejects.
    constexpr double largest = std::numeric_limits<float>::max();
    if (x > largest)
        return HUGE_VALF;
    if (x < -largest)
        return -HUGE_VALF;
    return static_cast<float>(x); // NaN stays NaN
}

// A number that stays finite as a float (1e39 does not).
float readFiniteFloat(const json& value)
{
    if (!value.is_number())
        throw MalformedDocument("not a number");
    const float x = toFloat(value.get<double>());
    if (!std::isfinite(x))
        throw MalformedDocument("not finite as a float");
    return x;
}

std::vector<float> readValues(const json& array)
{
    if (!array.is_array())
        throw MalformedDocument("not an array");
    std::vector<float> values;
    values.reserve(array.size());
    for (const auto& element : array)
        values.push_back(readFiniteFloat(element));
    return values;
}

FloatRows readRows(const json& array)
{
    if (!array.is_array())
        throw MalformedDocument("not an array of rows");
    FloatRows rows;
    rows.reserve(array.size());
    for (const auto& row : array)
        rows.push_back(readValues(row));
    return rows;
}

// An empty list never reaches front(): the loop does not run and the short-circuit returns false.
// Rows that are all empty also count as not rectangular.
bool isRectangular(const FloatRows& rows) noexcept
{
    for (const auto& row : rows)
        if (row.size() != rows.front().size())
            return false;
    return !rows.empty() && !rows.front().empty();
}

void clearRecords(LstmWeights& weights, DenseWeights& dense) noexcept
{
    weights.W.clear();
    weights.U.clear();
    weights.b.clear();
    dense.W.clear();
    dense.b.clear();
}

// The check is exact: count 0 with no rows passes, and one row of the wrong length fails.
bool hasRows(const FloatRows& rows, std::size_t count, std::size_t length) noexcept
{
    if (rows.size() != count)
        return false;
    for (const auto& row : rows)
        if (row.size() != length)
            return false;
    return true;
}
} // namespace

namespace
{
// Only a tally: relaxed order is enough because no other memory is published through it.
std::atomic<std::uint64_t> documentsParsed { 0 };
}

std::uint64_t modelDocumentsParsed() noexcept
{
    return documentsParsed.load(std::memory_order_relaxed);
}

void noteModelDocumentParsed() noexcept
{
    documentsParsed.fetch_add(1, std::memory_order_relaxed);
}

json parseModelDocument(const char* text, int size)
{
    // Such short text is neither counted nor parsed. The empty object it gets is rejected later by
    // isUsableDocument.
    if (text == nullptr || size <= 2)
        return json::object();
    noteModelDocumentParsed();
    try
    {
        // Parses exactly size bytes, so the text needs no terminator. Malformed text is still
        // counted before the catch returns an empty object.
        return json::parse(text, text + size);
    }
    catch (const std::exception&)
    {
        return json::object();
    }
}

bool isUsableDocument(const json& document) noexcept
{
    if (document.is_null())
        return false;
    // Empty containers are unusable. Scalars pass here and are rejected by parseLstmWeights, which
    // needs an object.
    if (document.is_object() || document.is_array())
        return !document.empty();
    return true;
}

FloatRows transposeMatrix(const FloatRows& rows)
{
    if (rows.empty() || !isRectangular(rows))
        return {};

    const auto count = rows.size();
    const auto length = rows.front().size();
    // A matrix of R rows of K values becomes K rows of R values: 2 rows of 3 give 3 rows of 2,
    // with result[j][i] = rows[i][j].
    FloatRows result(length, std::vector<float>(count));
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = 0; j < length; ++j)
            result[j][i] = rows[i][j];
    return result;
}

bool parseLstmWeights(const json& document, LstmWeights& weights, DenseWeights& dense)
{
    // Cleared first, so that even a non-object document leaves all five sequences empty.
    clearRecords(weights, dense);
    if (!document.is_object())
        return false;

    try
    {
        // Stored as 4H rows with one value per input, then turned into one row of 4H per input,
        // the shape fitLstmWeights checks. A ragged matrix transposes to empty and does not throw.
        weights.W = transposeMatrix(readRows(document.at("lstm.weight_ih_l0")));
        weights.U = transposeMatrix(readRows(document.at("lstm.weight_hh_l0")));

        const auto inputBias = readValues(document.at("lstm.bias_ih_l0"));
        const auto recurrentBias = readValues(document.at("lstm.bias_hh_l0"));
        if (inputBias.size() != recurrentBias.size())
            throw MalformedDocument("biases of different lengths");
        weights.b.resize(inputBias.size());
        for (std::size_t i = 0; i < inputBias.size(); ++i)
        {
            // Two finite floats can sum to infinity (3e38 + 3e38), so the sum is checked again.
            weights.b[i] = inputBias[i] + recurrentBias[i];
            if (!std::isfinite(weights.b[i]))
                throw MalformedDocument("bias sum not finite");
        }

        dense.W = readRows(document.at("linear.weight"));
        if (!isRectangular(dense.W))
            throw MalformedDocument("ragged dense weights");
        dense.b = readValues(document.at("linear.bias"));
    }
    catch (const std::exception&)
    {
        clearRecords(weights, dense);
        return false;
    }

    // Catches what threw nothing: ragged or empty W and U (transposed to empty) and empty bias
    // arrays.
    if (weights.W.empty() || weights.U.empty() || weights.b.empty() || dense.W.empty() || dense.b.empty())
    {
        clearRecords(weights, dense);
        return false;
    }
    return true;
}

bool fitLstmWeights(LstmWeights& weights, const DenseWeights& dense, int hiddenSize)
{
    if (hiddenSize <= 0)
        return false;
    const auto H = static_cast<std::size_t>(hiddenSize);
    const auto inputs = weights.W.size();

    // Here inputs is the input width after the transpose. For hiddenSize 32, W needs 1 or 2 rows
    // of 128, U 32 rows of 128, b 128 values, dense W one row of 32, and dense b one value.
    const bool fits = (inputs == 1 || inputs == 2) && hasRows(weights.W, inputs, 4 * H) && hasRows(weights.U, H, 4 * H)
                      && weights.b.size() == 4 * H && hasRows(dense.W, 1, H) && dense.b.size() == 1;
    if (!fits)
        return false;

    // A model trained without the conditioning input ignores it.
    if (inputs == 1)
        weights.W.emplace_back(4 * H, 0.0f);
    return true;
}

float readMetadataFloat(const json& document, const char* key, float defaultValue)
{
    if (!document.is_object())
        return defaultValue;
    const auto metadata = document.find("__metadata__");
    if (metadata == document.end())
        return defaultValue;
    if (!metadata->is_object())
        throw MalformedDocument("metadata is not an object");
    const auto member = metadata->find(key);
    if (member == metadata->end())
        return defaultValue;
    if (!member->is_number())
        throw MalformedDocument("metadata member is not a number");
    // Infinity or NaN from toFloat is not rejected here. For the norm factor, isValidNormFactor
    // rejects it afterwards.
    return toFloat(member->get<double>());
}

bool readMetadataBool(const json& metadata, bool defaultValue)
{
    if (!metadata.is_object())
        throw MalformedDocument("metadata is not an object");
    const auto member = metadata.find("residual");
    if (member == metadata.end())
        return defaultValue;
    if (!member->is_boolean())
        throw MalformedDocument("residual is not a boolean");
    return member->get<bool>();
}

bool isValidNormFactor(float norm) noexcept
{
    return std::isfinite(norm) && norm > 0.0f;
}

bool readLstmMetadata(const json& document, float& norm, bool& residual)
{
    norm = readMetadataFloat(document, "norm_factor", 1.0f);
    residual = false;
    // readMetadataBool throws on a non-object, so the residual flag is looked up only when the
    // metadata exists.
    if (document.is_object())
        if (const auto metadata = document.find("__metadata__"); metadata != document.end())
            residual = readMetadataBool(*metadata, false);
    // Returns false for a norm of 0, a negative norm, NaN or infinity (a norm_factor of 1e39
    // becomes infinity). The residual flag is written even when this returns false.
    return isValidNormFactor(norm);
}

bool readLstmDocument(const json& document, int hiddenSize, LstmWeights& weights, DenseWeights& dense, float& norm,
                      bool& residual)
{
    try
    {
        // The order matters: shapes can only be fitted after parsing, and the metadata is read
        // last. On false, the outputs may be partly written.
        return isUsableDocument(document) && parseLstmWeights(document, weights, dense)
               && fitLstmWeights(weights, dense, hiddenSize) && readLstmMetadata(document, norm, residual);
    }
    catch (const std::exception&)
    {
        return false;
    }
}
