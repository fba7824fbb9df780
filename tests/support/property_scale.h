#pragma once

// The budget of the property tests: the ones that draw random cases from a fixed seed and check
// each against a model or an invariant. Each draws a fixed number of cases, sized so that the
// test stays well under 10 s in the Debug build on two busy cores, the same cases on every run.
//
// For a longer search by hand, SPECTRUM_PROPERTY_SCALE=<n> multiplies every such number by n:
//     SPECTRUM_PROPERTY_SCALE=20 build/tests/lib_tests --gtest_filter=DeltaTree.*
// The seeds stay: a scaled run draws the ordinary run's cases first, then more. A failure's
// SCOPED_TRACE names the round, which reproduces at any scale that reaches it.

#include <QByteArray>
#include <QtGlobal>

namespace test_support {

inline constexpr char propertyScaleVariable[] = "SPECTRUM_PROPERTY_SCALE";

// The factor SPECTRUM_PROPERTY_SCALE gives; 1 when it is unset or not a positive whole number.
inline int propertyScale() {
    bool ok = false;
    const int scale = qEnvironmentVariableIntValue(propertyScaleVariable, &ok);
    return ok && scale > 0 ? scale : 1;
}

// The number of cases a property test draws: its budget for the ordinary run, scaled.
inline int propertyRounds(int budget) {
    return budget * propertyScale();
}

}  // namespace test_support
