#pragma once
// Name generators for value-parameterised suites, so that CTest names say what
// a case is and stay the same from build to build (never a parameter's bytes).
#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace testnames {

// Letters and digits are kept; every other run of characters becomes one '_'.
inline std::string sanitized(const std::string& text)
{
    std::string out;
    bool gap = false;
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            if (gap && !out.empty())
                out += '_';
            out += static_cast<char>(c);
            gap = false;
        } else {
            gap = true;
        }
    }
    return out.empty() ? std::string("empty") : out;
}

// For case structs with a `name` text field.
struct ByName {
    template <class T>
    std::string operator()(const ::testing::TestParamInfo<T>& i) const
    {
        return sanitized(i.param.name);
    }
};

// For tables whose `name` texts repeat: the name and the row number.
struct ByNameAndRow {
    template <class T>
    std::string operator()(const ::testing::TestParamInfo<T>& i) const
    {
        return sanitized(i.param.name) + "_" + std::to_string(i.index);
    }
};

// For case structs with a `what` text field.
struct ByWhat {
    template <class T>
    std::string operator()(const ::testing::TestParamInfo<T>& i) const
    {
        return sanitized(i.param.what);
    }
};

// For integer parameters: "Value3", "ValueMinus1".
struct ByValue {
    template <class T>
    std::string operator()(const ::testing::TestParamInfo<T>& i) const
    {
        const long long v = static_cast<long long>(i.param);
        return v < 0 ? "ValueMinus" + std::to_string(-v) : "Value" + std::to_string(v);
    }
};

}  // namespace testnames
