#pragma once

// Helpers of the FiLM tests: random documents (RandomFilmDocument.h) and an
// independent float64 network that reads the same documents directly
// (no transposes, no chunks, no windows: the whole signal at once, with zeros
// before its start).

#include "LstmTestSupport.h"
#include "RandomFilmDocument.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace film_test
{
using lstm_test::dataPath;
using lstm_test::readJsonFile;
using lstm_test::readTextFile;
using lstm_test::resourcePath;

// y[t] for input u[t] and conditioning c[t] (per sample: the generator runs
// on each sample's own value), from zero history.
inline std::vector<double> referenceFilm(const nlohmann::json& d, int C, int L, const std::vector<double>& u,
                                         const std::vector<double>& cond)
{
    const int T = static_cast<int>(u.size());
    using Signal = std::vector<std::vector<double>>; // [t][channel]
    Signal x0(T, std::vector<double>(2));
    for (int t = 0; t < T; ++t)
        x0[t] = { u[t], cond[t] };

    const auto fw = d["film.weight"].get<std::vector<std::vector<double>>>();
    const auto fb = d["film.bias"].get<std::vector<double>>();
    const auto pw = d["res_proj.weight"].get<std::vector<std::vector<std::vector<double>>>>();
    const auto pb = d["res_proj.bias"].get<std::vector<double>>();
    Signal x = x0;
    Signal skip(T, std::vector<double>(C, 0.0));
    for (int l = 0; l < L; ++l)
    {
        const int dil = 1 << (l % 10);
        const int cin = l == 0 ? 2 : C;
        const auto w = d["conv" + std::to_string(l) + ".weight"].get<std::vector<std::vector<std::vector<double>>>>();
        const auto b = d["conv" + std::to_string(l) + ".bias"].get<std::vector<double>>();
        Signal next(T, std::vector<double>(C));
        for (int t = 0; t < T; ++t)
            for (int c = 0; c < C; ++c)
            {
                double h = b[c];
                for (int k = 0; k < cin; ++k)
                    for (int tap = 0; tap < 3; ++tap)
                    {
                        const int s = t - (2 - tap) * dil;
                        if (s >= 0)
                            h += w[c][k][tap] * x[s][k];
                    }
                const int gi = 2 * C * l + c;
                const double gamma = cond[t] * fw[gi][0] + fb[gi];
                const double beta = cond[t] * fw[gi + C][0] + fb[gi + C];
                const double a = std::tanh(gamma * h + beta);
                skip[t][c] += a;
                double residual = 0.0;
                if (l == 0)
                {
                    residual = pb[c] + pw[c][0][0] * x0[t][0] + pw[c][1][0] * x0[t][1];
                }
                else
                {
                    residual = x[t][c];
                }
                next[t][c] = a + residual;
            }
        x = std::move(next);
    }

    std::vector<double> y(T);
    for (int t = 0; t < T; ++t)
    {
        double sum = d["linear.bias"][0].get<double>();
        for (int c = 0; c < C; ++c)
            sum += d["linear.weight"][0][c].get<double>() * skip[t][c];
        y[t] = sum;
    }
    return y;
}

// Noise with a slow sine, the kind of signal the stages see.
inline std::vector<float> testSignal(int n, unsigned seed, double level = 0.5)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, 0.3);
    std::vector<float> s(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        s[static_cast<std::size_t>(k)] = static_cast<float>(level * (std::sin(0.05 * k) + normal(random)));
    return s;
}
} // namespace film_test
