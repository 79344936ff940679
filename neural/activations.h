#pragma once

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace neural::activations
{
enum class ActivationType : std::int32_t
{
    Tanh,
    Hardtanh,
    Fasttanh,
    ReLU,
    LeakyReLU,
    PReLU,
    Sigmoid,
    SiLU,
    Hardswish,
    LeakyHardtanh,
    Softsign
};

// One activation as a model file names it; parameters absent from the file stay empty.
struct ActivationConfig
{
    ActivationType type{ActivationType::Tanh};
    std::optional<float> negative_slope;
    std::optional<std::vector<float>> negative_slopes;
    std::optional<float> min_val;
    std::optional<float> max_val;
    std::optional<float> min_slope;
    std::optional<float> max_slope;

    // Accepts a bare name ("ReLU") or an object with "type" and optional parameters.
    static ActivationConfig from_json(const nlohmann::json& j);
};

// An element-wise nonlinearity applied in place. Objects are immutable once built, so one instance
// may be applied by several models on several threads at once.
class Activation
{
public:
    using Matrix = Eigen::Matrix<float, -1, -1, 0, -1, -1>;
    using Table = std::unordered_map<std::string, std::shared_ptr<Activation>>;

    Activation() = default;
    Activation(const Activation&) = default;
    Activation& operator=(const Activation&) = default;
    virtual ~Activation() = default;

    virtual void apply(Matrix& matrix);
    // Block overloads touch only the block's own elements, column by column when the block does not
    // span whole columns of its matrix.
    virtual void apply(Eigen::Block<Matrix, -1, -1, false> block);
    virtual void apply(Eigen::Block<Matrix, -1, -1, true> block);
    virtual void apply(float* data, long size) = 0;

    // The eleven process-wide instances, keyed by their model-file names; built on first use and
    // never changed afterwards.
    static const Table& _activations();

    // Throws std::runtime_error for a type it does not know; never returns an empty pointer.
    static std::shared_ptr<Activation> get_activation(const ActivationConfig& config);

protected:
    // Applies the element-wise function to each column of a block that may not be contiguous.
    template <typename BlockType>
    void applyColumns(BlockType& block);
};

class ActivationTanh : public Activation
{
public:
    using Activation::apply;
    void apply(float* data, long size) override;
};

class ActivationHardTanh : public Activation
{
public:
    using Activation::apply;
    void apply(float* data, long size) override;
};

// A rational approximation of tanh; it slightly overshoots 1 for large inputs.
class ActivationFastTanh : public Activation
{
public:
    using Activation::apply;
    void apply(float* data, long size) override;
};

class ActivationReLU : public Activation
{
public:
    using Activation::apply;
    void apply(float* data, long size) override;
};

class ActivationLeakyReLU : public Activation
{
public:
    explicit ActivationLeakyReLU(float slope);
    using Activation::apply;
    void apply(float* data, long size) override;

private:
    float negative_slope;
};

// Applied to a matrix, row r uses slope r (cyclically when there are fewer slopes than rows); applied
// to consecutive floats, value i uses slope i modulo the slope count.
class ActivationPReLU : public Activation
{
public:
    explicit ActivationPReLU(float slope);
    // Throws std::runtime_error for an empty list.
    explicit ActivationPReLU(const std::vector<float>& slopes);
    using Activation::apply;
    void apply(Matrix& matrix) override;
    void apply(float* data, long size) override;

private:
    std::vector<float> negative_slopes;
};

class ActivationSigmoid : public Activation
{
public:
    using Activation::apply;
    void apply(float* data, long size) override;
};

class ActivationSwish : public Activation
{
public:
    using Activation::apply;
    void apply(float* data, long size) override;
};

class ActivationHardSwish : public Activation
{
public:
    using Activation::apply;
    void apply(float* data, long size) override;
};

class ActivationLeakyHardTanh : public Activation
{
public:
    ActivationLeakyHardTanh(float minVal, float maxVal, float minSlope, float maxSlope);
    using Activation::apply;
    void apply(float* data, long size) override;

private:
    float min_val;
    float max_val;
    float min_slope;
    float max_slope;
};

class ActivationSoftsign : public Activation
{
public:
    using Activation::apply;
    void apply(float* data, long size) override;
};

template <typename BlockType>
void Activation::applyColumns(BlockType& block)
{
    const long rows = static_cast<long>(block.rows());
    if (block.outerStride() == block.rows())
    {
        apply(block.data(), rows * static_cast<long>(block.cols()));
        return;
    }
    for (Eigen::Index c = 0; c < block.cols(); ++c)
        apply(block.col(c).data(), rows);
}
} // namespace neural::activations
