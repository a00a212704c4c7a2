/*
 * Reads FiLM net weights from JSON documents into nets, heads and model groups, checking each
 * member and shape as it goes. The helpers in the anonymous namespace throw MalformedFilmDocument
 * on any fault, and each exported loader catches every std::exception and returns false. Data
 * moves from parsed text through readFilmNet into a fresh net; ReadModel copies that net to the
 * second channel and prepares both when the group already has a length. Only then do commitTube
 * and commitPair move the nets and heads into the group, after all reading for the load is done.
 * Text loaders parse strictly and take norms from the caller, while document loaders read norms
 * from the metadata.
 */
#include "engine/FilmDocuments.h"

#include "engine/ModelDocuments.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

using nlohmann::json;

namespace
{
struct MalformedFilmDocument : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Throws unless object is a JSON object that holds key. The returned reference points into the
// document, so it stays valid only while the document lives.
const json& member(const json& object, const std::string& key)
{
    if (!object.is_object())
        throw MalformedFilmDocument("not an object");
    const auto found = object.find(key);
    if (found == object.end())
        throw MalformedFilmDocument("missing " + key);
    return *found;
}

// A number that stays finite as a float (1e39 does not).
float readFiniteFloat(const json& value)
{
    if (!value.is_number())
        throw MalformedFilmDocument("not a number");
    const double x = value.get<double>();
    // NaN and infinity fail isfinite. A value such as 1e39 is finite as a double but exceeds the
    // float maximum of about 3.4e38, so it is rejected too.
    if (!std::isfinite(x) || std::fabs(x) > static_cast<double>(std::numeric_limits<float>::max()))
        throw MalformedFilmDocument("not finite as a float");
    return static_cast<float>(x);
}

std::vector<float> readValues(const json& array)
{
    if (!array.is_array())
        throw MalformedFilmDocument("not an array");
    std::vector<float> values;
    values.reserve(array.size());
    for (const auto& element : array)
        values.push_back(readFiniteFloat(element));
    return values;
}

// The outer array holds one entry per output channel, and each entry holds one array of numbers
// per input. Only element types are checked here; setFilmConvLayer judges the shape.
FilmKernelRows readKernels(const json& array)
{
    if (!array.is_array())
        throw MalformedFilmDocument("not an array of kernels");
    FilmKernelRows kernels;
    kernels.reserve(array.size());
    for (const auto& outputRow : array)
    {
        if (!outputRow.is_array())
            throw MalformedFilmDocument("not an array of rows");
        std::vector<std::vector<float>> rows;
        rows.reserve(outputRow.size());
        for (const auto& inputRow : outputRow)
            rows.push_back(readValues(inputRow));
        kernels.push_back(std::move(rows));
    }
    return kernels;
}

// "film.weight": rows of one number each.
std::vector<float> readColumn(const json& array)
{
    if (!array.is_array())
        throw MalformedFilmDocument("not an array of rows");
    std::vector<float> values;
    values.reserve(array.size());
    for (const auto& row : array)
    {
        // Each row must be a one-element array, so [[0.5],[1.2]] yields {0.5, 1.2}, while [0.5] or
        // [[0.5, 1]] throws.
        if (!row.is_array() || row.size() != 1)
            throw MalformedFilmDocument("generator row is not one number");
        values.push_back(readFiniteFloat(row[0]));
    }
    return values;
}

template <int L>
void checkLayerCount(const json& document)
{
    const json& metadata = member(document, "__metadata__");
    if (!metadata.is_object())
        throw MalformedFilmDocument("metadata is not an object");
    // Every shipped document names its layer count; one that does not is
    // read as having the net's.
    const auto count = metadata.find("num_layers");
    if (count == metadata.end())
        return;
    // The count is compared as a double, so 10 and 10.0 both match L = 10, but 10.5 or "10"
    // throws.
    if (!count->is_number() || count->get<double>() != static_cast<double>(L))
        throw MalformedFilmDocument("layer count differs from the net's");
}

// Reads into a fresh net (constructed, not prepared) and head; throws on any
// fault, so the caller's net and head are never half written.
template <int C, int L>
void readFilmNet(const json& document, FilmNet<C, L>& net, FilmHead& head)
{
    checkLayerCount<L>(document);
    // The net is reset to its constructed state before any layer is set, so nothing from an
    // earlier load survives in it.
    constructFilmNet(net);
    for (int l = 0; l < L; ++l)
    {
        // Layers are named conv0 to conv(L-1); with L = 10 this reads conv0 through conv9.
        const std::string prefix = "conv" + std::to_string(l);
        if (!setFilmConvLayer(net, l, readKernels(member(document, prefix + ".weight")),
                              readValues(member(document, prefix + ".bias"))))
            throw MalformedFilmDocument("convolution layer of the wrong shape");
    }
    if (!setFilmResProj(net, readKernels(member(document, "res_proj.weight")),
                        readValues(member(document, "res_proj.bias"))))
        throw MalformedFilmDocument("projection of the wrong shape");
    if (!setFilmGenerator(net, readColumn(member(document, "film.weight")), readValues(member(document, "film.bias"))))
        throw MalformedFilmDocument("generator too short");

    const json& linearWeight = member(document, "linear.weight");
    // Only the first row of linear.weight is read, and any further rows are ignored.
    if (!linearWeight.is_array() || linearWeight.empty())
        throw MalformedFilmDocument("head weights missing");
    std::vector<float> weights = readValues(linearWeight[0]);
    if (weights.size() != static_cast<std::size_t>(C))
        throw MalformedFilmDocument("head length differs from the width");
    const std::vector<float> bias = readValues(member(document, "linear.bias"));
    if (bias.empty())
        throw MalformedFilmDocument("head bias missing");
    head.weights = std::move(weights);
    // Only the first bias value is used; the head is written last, after every check has passed.
    head.bias = bias[0];
}

json parseStrict(const char* text, int size)
{
    if (text == nullptr || size <= 0)
        throw MalformedFilmDocument("no text");
    // Called before parsing, so it runs even for text that then fails to parse.
    noteModelDocumentParsed();
    // Comments are not allowed (last argument false), and a parse error throws; the loaders catch
    // it.
    return json::parse(text, text + size, nullptr, true, false);
}

float readNorm(const json& document)
{
    // The third argument, 1.0, is the value used when the key is absent.
    const float norm = readMetadataFloat(document, "norm_factor", 1.0f);
    if (!isValidNormFactor(norm))
        throw MalformedFilmDocument("norm factor not finite and above 0");
    return norm;
}

// "residual" in the metadata; a document without it is a residual net, the
// form every FiLM document had before plain nets were trained.
bool readResidual(const json& document)
{
    // The second argument, true, is the value used when "residual" is absent.
    return readMetadataBool(member(document, "__metadata__"), true);
}

// One model read for both channels: the second net is a copy of the first.
// When the group is already prepared the copies are prepared too, so a late
// load never leaves a loaded model without buffers.
template <int C, int L>
struct ReadModel
{
    // One net per channel; both hold the same weights after construction.
    FilmNet<C, L> nets[2];
    FilmHead head;

    ReadModel(const json& document, int preparedLength)
    {
        readFilmNet(document, nets[0], head);
        // The copy is taken before preparing, so each net is prepared by its own call below.
        nets[1] = nets[0];
        // A length of 0 or less leaves both nets unprepared.
        if (preparedLength > 0)
            for (auto& net : nets)
                prepareFilmBlock(net, preparedLength);
    }

    // Runs only after every read for this load has succeeded and cannot throw, so the group is
    // never left with one channel moved and the other not.
    void moveInto(FilmNet<C, L> (&target)[2], FilmHead& targetHead) noexcept
    {
        for (int c = 0; c < 2; ++c)
            target[c] = std::move(nets[c]);
        targetHead = std::move(head);
    }
};

template <int C, int L>
bool commitTube(FilmModelGroup<C, L>& group, const json& document, float norm)
{
    // Checked here as well because the text loaders pass caller norms that never go through
    // readNorm.
    if (!isValidNormFactor(norm))
        return false;
    // The flag, nets and rest table are all read before the group is first written, so a throw
    // from any of them leaves the group as it was.
    const bool residual = readResidual(document);
    ReadModel<C, L> model(document, group.tubeLength);
    auto rest = RestOutputTable::fromDocument(document);
    model.moveInto(group.tubeNets, group.tubeHead);
    group.tubeNorm = norm;
    group.tubeResidual = residual;
    group.tubeRest = std::move(rest);
    group.tubeLoaded = true;
    return true;
}

// Both documents are read completely before either is moved in, so a fault in B also keeps A's old
// nets, norms and flags.
template <int C, int L>
bool commitPair(FilmModelGroup<C, L>& group, const json& documentA, float normA, const json& documentB, float normB)
{
    if (!isValidNormFactor(normA) || !isValidNormFactor(normB))
        return false;
    const bool residualA = readResidual(documentA);
    const bool residualB = readResidual(documentB);
    ReadModel<C, L> modelA(documentA, group.transLength);
    ReadModel<C, L> modelB(documentB, group.transLength);
    auto restA = RestOutputTable::fromDocument(documentA);
    auto restB = RestOutputTable::fromDocument(documentB);
    modelA.moveInto(group.netsA, group.headA);
    modelB.moveInto(group.netsB, group.headB);
    group.normA = normA;
    group.normB = normB;
    group.residualA = residualA;
    group.residualB = residualB;
    group.restA = std::move(restA);
    group.restB = std::move(restB);
    group.pairLoaded = true;
    return true;
}
} // namespace

template <int C, int L>
bool loadFilmNet(const json& document, FilmNet<C, L>& net, FilmHead& head)
{
    try
    {
        // Fresh locals receive the read, and the caller's net and head are replaced only after
        // readFilmNet returns without throwing.
        FilmNet<C, L> fresh;
        FilmHead freshHead;
        readFilmNet(document, fresh, freshHead);
        net = std::move(fresh);
        head = std::move(freshHead);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

template <int C, int L>
bool loadTubeFilm(FilmModelGroup<C, L>& group, const json& document)
{
    try
    {
        // readNorm throws on a bad norm; commitTube's own check then passes for any norm read this
        // way.
        return commitTube(group, document, readNorm(document));
    }
    catch (const std::exception&)
    {
        return false;
    }
}

template <int C, int L>
bool loadTransFilm(FilmModelGroup<C, L>& group, const json& documentA, const json& documentB)
{
    try
    {
        return commitPair(group, documentA, readNorm(documentA), documentB, readNorm(documentB));
    }
    catch (const std::exception&)
    {
        return false;
    }
}

template <int C, int L>
bool loadTubeFilmText(FilmModelGroup<C, L>& group, const char* text, int size, float norm)
{
    try
    {
        // The parsed temporary lives until the end of this full expression, so commitTube's
        // reference to it stays valid.
        return commitTube(group, parseStrict(text, size), norm);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

template <int C, int L>
bool loadTransFilmText(FilmModelGroup<C, L>& group, const char* textA, int sizeA, float normA, const char* textB,
                       int sizeB, float normB)
{
    try
    {
        // Both texts are parsed before commitPair starts; a parse failure in either means nothing
        // is committed.
        return commitPair(group, parseStrict(textA, sizeA), normA, parseStrict(textB, sizeB), normB);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// Explicit instantiations for each width and layer count; the header declares the same set extern,
// so a new pair must be added in both places.
#define QUILLMERE_FILM_DOCUMENTS_INSTANTIATE(C, L)                                                               \
    template bool loadFilmNet<C, L>(const json&, FilmNet<C, L>&, FilmHead&);                                     \
    template bool loadTubeFilm<C, L>(FilmModelGroup<C, L>&, const json&);                                        \
    template bool loadTransFilm<C, L>(FilmModelGroup<C, L>&, const json&, const json&);                          \
    template bool loadTubeFilmText<C, L>(FilmModelGroup<C, L>&, const char*, int, float);                        \
    template bool loadTransFilmText<C, L>(FilmModelGroup<C, L>&, const char*, int, float, const char*, int, float);

// The nets built here: 16 channels with 10 layers, 24 with 20, and 8 with 10.
QUILLMERE_FILM_DOCUMENTS_INSTANTIATE(16, 10)
QUILLMERE_FILM_DOCUMENTS_INSTANTIATE(24, 20)
QUILLMERE_FILM_DOCUMENTS_INSTANTIATE(8, 10)
