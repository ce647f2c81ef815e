#pragma once

#include <QImage>
#include <QList>

namespace OrvoKeyboardHelper::GaussianBlur {

// The normalised weights of a Gaussian of standard deviation `sigma` pixels, from -3 sigma to 3 sigma; a
// single weight 1 for a sigma of 0.
QList<double> kernel(double sigma);
// `image` (premultiplied) blurred with a Gaussian of standard deviation `sigma` pixels, one pass along each
// axis. The blur spreads beyond the edges into transparency, so the image should have room around what it
// shows.
QImage blurred(const QImage& image, double sigma);

} // namespace OrvoKeyboardHelper::GaussianBlur
