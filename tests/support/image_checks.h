#pragma once

// Checks on rendered images: the mean lightness of a picture, to tell a dark rendering from a
// light one.

#include <QColor>
#include <QImage>

namespace test_support {

// The mean HSL lightness (0..1) of every seventh pixel of every seventh row.
inline double meanLightness(const QImage &image) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7, ++count)
            sum += QColor(image.pixel(x, y)).lightnessF();
    return sum / count;
}

}  // namespace test_support
