#pragma once

// Readers of the FiLM model documents. Every member is read with checked
// access and every shape is checked against the net that receives it: the
// document's "num_layers" must equal the net's layer count, every kernel must
// be C rows of Cin rows of 3, the projection C rows of 2 rows of 1, the
// generator at least 2CL values, the head exactly C weights, every number
// finite as a float, and a norm factor finite and above 0. A document that
// breaks any rule loads nothing, and a group keeps everything it held before
// (flags, norms, nets, heads): loading is all or nothing. Nothing throws.
//
// Loading runs on the constructing thread; prepare the group afterwards.

#include "engine/FilmModelGroup.h"

#include <nlohmann/json.hpp>

// Reads one document into a net and a head. On any fault, returns false and
// leaves both untouched.
template <int C, int L> bool loadFilmNet(const nlohmann::json& document, FilmNet<C, L>& net, FilmHead& head);

inline bool loadFilmNet16(const nlohmann::json& d, FilmNet16& net, FilmHead& head) { return loadFilmNet(d, net, head); }
inline bool loadFilmNet24(const nlohmann::json& d, FilmNet24& net, FilmHead& head) { return loadFilmNet(d, net, head); }
inline bool loadFilmNet8(const nlohmann::json& d, FilmNet8& net, FilmHead& head) { return loadFilmNet(d, net, head); }

// The processor's loaders: the norm factor comes from the document's
// "__metadata__" ("norm_factor", 1.0 when absent), and so does the residual
// flag ("residual", true when absent: a plain net says false). Both channel
// nets receive the same weights. On success tubeLoaded (pairLoaded: both A
// and B read) is set and the norms and flags stored; on any fault nothing in
// the group changes.
template <int C, int L> bool loadTubeFilm(FilmModelGroup<C, L>& group, const nlohmann::json& document);
template <int C, int L>
bool loadTransFilm(FilmModelGroup<C, L>& group, const nlohmann::json& documentA, const nlohmann::json& documentB);

// The engine's loaders: the raw document text (size bytes, strict JSON) and
// the norm factors handed in by the caller; the residual flags still come from
// the documents. Otherwise as above.
template <int C, int L>
bool loadTubeFilmText(FilmModelGroup<C, L>& group, const char* text, int size, float norm);
template <int C, int L>
bool loadTransFilmText(FilmModelGroup<C, L>& group, const char* textA, int sizeA, float normA, const char* textB,
                       int sizeB, float normB);

#define QUILLMERE_FILM_DOCUMENTS_EXTERN(C, L)                                                                    \
    extern template bool loadFilmNet<C, L>(const nlohmann::json&, FilmNet<C, L>&, FilmHead&);                   \
    extern template bool loadTubeFilm<C, L>(FilmModelGroup<C, L>&, const nlohmann::json&);                       \
    extern template bool loadTransFilm<C, L>(FilmModelGroup<C, L>&, const nlohmann::json&, const nlohmann::json&); \
    extern template bool loadTubeFilmText<C, L>(FilmModelGroup<C, L>&, const char*, int, float);                \
    extern template bool loadTransFilmText<C, L>(FilmModelGroup<C, L>&, const char*, int, float, const char*, int, \
                                                 float);

QUILLMERE_FILM_DOCUMENTS_EXTERN(16, 10)
QUILLMERE_FILM_DOCUMENTS_EXTERN(24, 20)
QUILLMERE_FILM_DOCUMENTS_EXTERN(8, 10)
