/*
 * Turns JPEG bytes into an RGB image: the header gives the size, then the pixels are decoded
 * straight into a QImage of that size.
 */
#include "platform/qt/jpeg.h"

#include <turbojpeg.h>

namespace bexil {

namespace {
// Far beyond any picture of ours; keeps a broken header from asking for gigabytes.
constexpr int kMaxSide = 8192;
} // namespace

QImage decodeJpeg(const QByteArray& data) {
    if (data.isEmpty()) return {};
    tjhandle tj = tjInitDecompress();
    if (!tj) return {};
    auto* src = reinterpret_cast<unsigned char*>(const_cast<char*>(data.constData()));
    const auto size = static_cast<unsigned long>(data.size());
    int width = 0, height = 0, subsamp = 0, colourspace = 0;
    QImage image;
    if (tjDecompressHeader3(tj, src, size, &width, &height, &subsamp, &colourspace) == 0 &&
        width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide) {
        image = QImage(width, height, QImage::Format_RGB888);
        // QImage pads each row to a multiple of four bytes, so the stride is passed: 5 pixels are
        // 15 bytes in a row of 16. A nonzero result drops the partly filled image.
        if (tjDecompress2(tj, src, size, image.bits(), width, int(image.bytesPerLine()), height,
                          TJPF_RGB, 0) != 0)
            image = QImage();
    }
    tjDestroy(tj);
    return image;
}

} // namespace bexil
