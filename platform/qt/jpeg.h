#pragma once
#include <QByteArray>
#include <QImage>

namespace bexil {

// Decodes a JPEG with libjpeg-turbo; a null image when the data is not one.
QImage decodeJpeg(const QByteArray& data);

} // namespace bexil
