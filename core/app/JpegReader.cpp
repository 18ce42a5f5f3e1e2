#include "JpegReader.h"

#include "DecodeBudget.h"

#include <QByteArray>
#include <QSize>
#include <QtMath>

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstring>
#include <memory>

#include <jpeglib.h>

namespace {

using PictureReader::Problem;

// The library reports an error by calling error_exit, which must not return: it jumps
// back to the decode, which then gives up. Its messages are not printed.
struct ErrorManager
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    Problem refused; // a bound the picture passed, or None for an error of the library
};

[[noreturn]] void errorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

// Ends the decode for a bound the picture passed.
[[noreturn]] void refuse(j_common_ptr info, Problem problem)
{
    reinterpret_cast<ErrorManager *>(info->err)->refused = problem;
    errorExit(info);
}

void quiet(j_common_ptr) {}

// Called by the library before each step of the scans it reads (a row of blocks, or the
// markers up to the next scan) and at each row of the image it makes: a decode whose
// budget ran out ends there, and so does one whose scans, counted by the library as it
// meets them, pass their bounds.
struct ProgressManager
{
    jpeg_progress_mgr manager;
    const DecodeBudget *budget;
};

void progressed(j_common_ptr info)
{
    if (reinterpret_cast<ProgressManager *>(info->progress)->budget->spent())
        errorExit(info);
    const auto *decompress = reinterpret_cast<j_decompress_ptr>(info);
    const Problem problem = PictureReader::jpegScansProblem(decompress->image_width, decompress->image_height,
                                                            decompress->input_scan_number);
    if (problem != Problem::None)
        refuse(info, problem);
}

// What the decode makes, held behind a pointer set before the jump point, so that the
// jump back leaves nothing undefined.
struct Decode
{
    jpeg_decompress_struct info;
    ErrorManager error;
    ProgressManager progress;
    QImage image;
};

void decode(Decode &d, const QByteArray &bytes, const QSize &size)
{
    jpeg_decompress_struct &info = d.info;
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = PictureReader::MaxJpegDecoderBytes;
    info.progress = &d.progress.manager;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // The library's own frame header is what its work and memory follow.
    Problem problem = PictureReader::boundsProblem(info.image_width, info.image_height);
    if (problem == Problem::None && info.num_components > PictureReader::MaxJpegComponents)
        problem = Problem::TooManyComponents;
    if (problem != Problem::None)
        refuse(reinterpret_cast<j_common_ptr>(&info), problem);
    // The library scales down by M/8 as it decodes; the rest is scaled afterwards.
    if (!size.isEmpty() && info.image_width && info.image_height) {
        const double factor = qMin(double(info.image_width) / size.width(), double(info.image_height) / size.height());
        info.scale_num = qBound(1, qCeil(8 / factor), 8);
        info.scale_denom = 8;
    }
    jpeg_calc_output_dimensions(&info);
    const int width = int(info.output_width);
    const int height = int(info.output_height);
    QImage::Format format = QImage::Format_RGB32;
    if (info.output_components == 3) {
        // Straight into the image's words, as 0xffRRGGBB.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        info.out_color_space = JCS_EXT_BGRX;
#else
        info.out_color_space = JCS_EXT_XRGB;
#endif
    } else if (info.output_components == 1) {
        format = QImage::Format_Grayscale8;
    } else if (info.out_color_space != JCS_CMYK) {
        errorExit(reinterpret_cast<j_common_ptr>(&info));
    }
    // A progressive picture's scans are all read here, each counted against the bounds,
    // before the image is made.
    jpeg_start_decompress(&info);
    d.image = QImage(width, height, format);
    if (d.image.isNull())
        errorExit(reinterpret_cast<j_common_ptr>(&info));
    // A CMYK row is read into the library's own row (freed with it) and turned into RGB
    // as the picture's inks stored inverted, as Adobe's programs write them.
    JSAMPARRAY cmyk = info.out_color_space == JCS_CMYK
        ? (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, JDIMENSION(width * 4), 1)
        : nullptr;
    while (info.output_scanline < info.output_height) {
        const int y = int(info.output_scanline);
        JSAMPROW row = cmyk ? cmyk[0] : d.image.scanLine(y);
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            errorExit(reinterpret_cast<j_common_ptr>(&info));
        if (cmyk) {
            const uchar *in = cmyk[0];
            auto *out = reinterpret_cast<QRgb *>(d.image.scanLine(y));
            for (int x = 0; x < width; ++x, in += 4) {
                const int k = in[3];
                out[x] = qRgb(k * in[0] / 255, k * in[1] / 255, k * in[2] / 255);
            }
        }
    }
    jpeg_finish_decompress(&info);
    if (info.density_unit == 1) {
        d.image.setDotsPerMeterX(int(100. * info.X_density / 2.54));
        d.image.setDotsPerMeterY(int(100. * info.Y_density / 2.54));
    } else if (info.density_unit == 2) {
        d.image.setDotsPerMeterX(int(100. * info.X_density));
        d.image.setDotsPerMeterY(int(100. * info.Y_density));
    }
}

} // namespace

QImage JpegReader::read(const QByteArray &bytes, const QSize &size, const DecodeBudget &budget, Problem &problem)
{
    const auto d = std::make_unique<Decode>();
    std::memset(&d->info, 0, sizeof d->info);
    d->info.err = jpeg_std_error(&d->error.manager);
    d->error.manager.error_exit = errorExit;
    d->error.manager.output_message = quiet;
    d->error.refused = Problem::None;
    d->progress.manager = {};
    d->progress.manager.progress_monitor = progressed;
    d->progress.budget = &budget;
    if (setjmp(d->error.jump)) {
        jpeg_destroy_decompress(&d->info);
        problem = d->error.refused != Problem::None ? d->error.refused
                                                     : budget.spent() ? Problem::TooSlow : Problem::Damaged;
        return QImage();
    }
    decode(*d, bytes, size);
    jpeg_destroy_decompress(&d->info);
    QImage image = std::move(d->image);
    if (!size.isEmpty() && image.size() != size && !budget.spent())
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (budget.spent()) {
        problem = Problem::TooSlow;
        return QImage();
    }
    problem = image.isNull() ? Problem::Damaged : Problem::None;
    return image;
}
