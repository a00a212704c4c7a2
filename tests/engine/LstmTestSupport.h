#pragma once

// Helpers of the LSTM tests: documents in the trained networks' layout and an
// independent float64 LSTM that reads the same documents directly.

#include "engine/ModelDocuments.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace lstm_test
{

inline nlohmann::json readJsonFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return nlohmann::json();
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
}

// The file's bytes as they are; empty when it cannot be read.
inline std::string readTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string resourcePath(const std::string& fileName)
{
    return std::string(QUILLMERE_RESOURCES_DIR) + "/" + fileName;
}

inline std::string dataPath(const std::string& fileName)
{
    return std::string(QUILLMERE_DATA_DIR) + "/" + fileName;
}

// A document of hidden size H with I inputs: rows in gate blocks input,
// forget, cell candidate, output; uniform random values of the given scale.
inline nlohmann::json makeDocument(int H, int inputs, unsigned seed, double scale = 0.3)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-scale, scale);
    auto rows = [&](int count, int length) {
        nlohmann::json m = nlohmann::json::array();
        for (int r = 0; r < count; ++r)
        {
            nlohmann::json row = nlohmann::json::array();
            for (int k = 0; k < length; ++k)
                row.push_back(static_cast<float>(uniform(random)));
            m.push_back(row);
        }
        return m;
    };
    auto values = [&](int count) {
        nlohmann::json v = nlohmann::json::array();
        for (int k = 0; k < count; ++k)
            v.push_back(static_cast<float>(uniform(random)));
        return v;
    };

    nlohmann::json d;
    d["lstm.weight_ih_l0"] = rows(4 * H, inputs);
    d["lstm.weight_hh_l0"] = rows(4 * H, H);
    d["lstm.bias_ih_l0"] = values(4 * H);
    d["lstm.bias_hh_l0"] = values(4 * H);
    d["linear.weight"] = rows(1, H);
    d["linear.bias"] = values(1);
    d["__metadata__"] = { { "norm_factor", 0.75 }, { "residual", true }, { "hidden_size", H } };
    return d;
}

// The textbook LSTM cell in double precision, reading the document's own
// layout (no transposes): z = W_ih·x + b_ih + W_hh·h + b_hh, gates i, f, g, o
// in that block order, c = f·c + i·g, h = o·tanh(c), y = w·h + b.
class ReferenceLstm
{
public:
    explicit ReferenceLstm(const nlohmann::json& d)
        : Wih(d.at("lstm.weight_ih_l0").get<std::vector<std::vector<double>>>()),
          Whh(d.at("lstm.weight_hh_l0").get<std::vector<std::vector<double>>>()),
          bih(d.at("lstm.bias_ih_l0").get<std::vector<double>>()),
          bhh(d.at("lstm.bias_hh_l0").get<std::vector<double>>()),
          wd(d.at("linear.weight")[0].get<std::vector<double>>()),
          bd(d.at("linear.bias")[0].get<double>()),
          H(Whh.front().size()),
          h(H, 0.0),
          c(H, 0.0)
    {
    }

    double step(double sample, double conditioning)
    {
        const double x[2] = { sample, conditioning };
        std::vector<double> z(4 * H);
        for (std::size_t r = 0; r < 4 * H; ++r)
        {
            z[r] = bih[r] + bhh[r];
            for (std::size_t i = 0; i < Wih[r].size(); ++i)
                z[r] += Wih[r][i] * x[i];
            for (std::size_t k = 0; k < H; ++k)
                z[r] += Whh[r][k] * h[k];
        }
        auto sigmoid = [](double v) { return 1.0 / (1.0 + std::exp(-v)); };
        double y = bd;
        for (std::size_t j = 0; j < H; ++j)
        {
            const double i = sigmoid(z[j]), f = sigmoid(z[H + j]), g = std::tanh(z[2 * H + j]), o = sigmoid(z[3 * H + j]);
            c[j] = f * c[j] + i * g;
            h[j] = o * std::tanh(c[j]);
            y += wd[j] * h[j];
        }
        return y;
    }

private:
    std::vector<std::vector<double>> Wih, Whh;
    std::vector<double> bih, bhh, wd;
    double bd;
    std::size_t H;
    std::vector<double> h, c;
};

} // namespace lstm_test
