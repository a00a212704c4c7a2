#pragma once

// Random FiLM documents in the trained networks' layout, built in memory. Free
// of the test framework, so that the benchmarks build their networks from the
// same generator as the tests.

#include <nlohmann/json.hpp>

#include <random>
#include <string>

namespace film_test
{
// A document for C channels and L layers with uniform random weights of the
// given scale; the generator is centred on gamma 1 and beta 0 like a trained
// net's starting point.
inline nlohmann::json makeFilmDocument(int C, int L, unsigned seed, double scale = 0.25, double norm = 0.8)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-scale, scale);
    auto value = [&] { return static_cast<float>(uniform(random)); };
    auto kernels = [&](int rows, int inner, int taps) {
        nlohmann::json m = nlohmann::json::array();
        for (int c = 0; c < rows; ++c)
        {
            nlohmann::json row = nlohmann::json::array();
            for (int k = 0; k < inner; ++k)
            {
                nlohmann::json t = nlohmann::json::array();
                for (int j = 0; j < taps; ++j)
                    t.push_back(value());
                row.push_back(t);
            }
            m.push_back(row);
        }
        return m;
    };
    auto values = [&](int count) {
        nlohmann::json v = nlohmann::json::array();
        for (int k = 0; k < count; ++k)
            v.push_back(value());
        return v;
    };

    nlohmann::json d;
    for (int l = 0; l < L; ++l)
    {
        d["conv" + std::to_string(l) + ".weight"] = kernels(C, l == 0 ? 2 : C, 3);
        d["conv" + std::to_string(l) + ".bias"] = values(C);
    }
    d["res_proj.weight"] = kernels(C, 2, 1);
    d["res_proj.bias"] = values(C);
    nlohmann::json filmWeight = nlohmann::json::array();
    nlohmann::json filmBias = nlohmann::json::array();
    for (int l = 0; l < L; ++l)
        for (int half = 0; half < 2; ++half)
            for (int c = 0; c < C; ++c)
            {
                filmWeight.push_back(nlohmann::json::array({ value() }));
                filmBias.push_back((half == 0 ? 1.0f : 0.0f) + value());
            }
    d["film.weight"] = filmWeight;
    d["film.bias"] = filmBias;
    d["linear.weight"] = nlohmann::json::array({ values(C) });
    d["linear.bias"] = values(1);
    d["__metadata__"] = { { "num_layers", L }, { "norm_factor", norm }, { "residual", true } };
    return d;
}
} // namespace film_test
