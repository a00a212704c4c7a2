#pragma once

// The plug-in's models and curve tables as one value: the model bank holds the
// process's copy, read once from the embedded documents, and every processor
// copies it whole. Each network record keeps its weights, loaded flag, norm
// factor, residual flag, rest table and warmed state together.

#include "dsp/StaticCurveTable.h"
#include "engine/FilmModelGroup.h"
#include "chain/BuiltInModels.h"
#include "chain/ModelModes.h"

#include <vector>

struct NeuralModelSet
{
    // The built-in LSTM networks of each hidden size.
    TubeLstmSet<32> tubeLstm32;
    TransLstmPair<32> transLstm32;
    TubeLstmSet<64> tubeLstm64;
    TransLstmPair<64> transLstm64;
    TubeLstmSet<96> tubeLstm96;
    TransLstmPair<96> transLstm96;

    // The FiLM models of the Hybrid modes; they always run on this copy, with
    // or without the engine.
    FilmModelGroup16 film16;
    FilmModelGroup24 film24;
    FilmModelGroup8 film8;

    // Curves of the "Standard" mode and their normalisation vectors.
    StaticCurveTable tubeTable;
    StaticCurveTable transTableA;
    StaticCurveTable transTableB;
    std::vector<float> tubeNormVector;
    std::vector<float> transNormVectorA;
    std::vector<float> transNormVectorB;

    // The expansion difference table; the chain reads its norm factor.
    ExpansionDiffTable expansionTable;

    // The FiLM group a mode's row names, handed to use; otherwise when the row
    // names none. The one place that maps the mode table's groups to models.
    template <typename Result, typename Use>
    Result withFilmGroup(FilmGroup group, Result otherwise, Use&& use)
    {
        return filmGroupOf(*this, group, otherwise, use);
    }
    template <typename Result, typename Use>
    Result withFilmGroup(FilmGroup group, Result otherwise, Use&& use) const
    {
        return filmGroupOf(*this, group, otherwise, use);
    }

    template <typename Use>
    void forEachFilmGroup(Use&& use)
    {
        use(film16);
        use(film24);
        use(film8);
    }

    // Every LSTM set, tube and transformer, in hidden-size order.
    template <typename Use>
    void forEachLstmSet(Use&& use)
    {
        use(tubeLstm32);
        use(tubeLstm64);
        use(tubeLstm96);
        use(transLstm32);
        use(transLstm64);
        use(transLstm96);
    }

private:
    template <typename Self, typename Result, typename Use>
    static Result filmGroupOf(Self& self, FilmGroup group, Result otherwise, Use& use)
    {
        switch (group)
        {
            case FilmGroup::channels16: return use(self.film16);
            case FilmGroup::channels24: return use(self.film24);
            case FilmGroup::channels8: return use(self.film8);
            case FilmGroup::none: break;
        }
        return otherwise;
    }
};
