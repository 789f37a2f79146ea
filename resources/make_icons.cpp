// Draws the program's icons into the folder given on the command line.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cstdio>

namespace {

// A QImage built from a size alone holds uninitialised pixels, so the transparent fill must come
// before any painting; whatever an icon leaves unpainted stays see-through.
QImage Canvas(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

// Reports the failing path on stderr and leaves the exit code to main. QImage::save doesn't create
// folders, so dir has to exist already.
bool Save(const QImage& img, const QString& dir, const char* name) {
    if (img.save(dir + "/" + name, "PNG")) return true;
    std::fprintf(stderr, "make_icons: cannot write %s/%s\n", qPrintable(dir), name);
    return false;
}

QImage AppIcon() {
    QImage img = Canvas(64, 64);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 30, 30), 2));
    p.setBrush(QColor(70, 70, 78));
    p.drawRoundedRect(QRectF(4, 6, 56, 42), 6, 6);
    p.setBrush(QColor(10, 20, 120));
    p.drawRect(QRectF(10, 11, 44, 32));
    // The blue brush is still set, and drawPath fills an open path as if it were closed. The fill
    // matches the rectangle beneath, so only the yellow stroke shows.
    p.setPen(QPen(QColor(255, 230, 40), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath v(QPointF(20, 18));
    v.lineTo(32, 37);
    v.lineTo(44, 18);
    p.drawPath(v);
    // Without a pen the two parts below get no dark outline. They start at y 48, where the body
    // ends (6 + 42).
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 70, 78));
    p.drawRect(QRectF(26, 48, 12, 6));
    p.drawRoundedRect(QRectF(14, 54, 36, 6), 2, 2);
    return img;
}

QImage Disk() {
    QImage img = Canvas(48, 48);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 20, 20), 2));
    p.setBrush(QColor(40, 40, 44));
    p.drawRoundedRect(QRectF(4, 4, 40, 40), 3, 3);
    p.setBrush(QColor(200, 200, 205));
    p.drawRect(QRectF(12, 26, 24, 16));
    p.setBrush(QColor(120, 120, 130));
    p.drawRect(QRectF(14, 4, 20, 12));
    return img;
}

QImage Tape() {
    QImage img = Canvas(48, 48);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 20, 20), 2));
    p.setBrush(QColor(60, 60, 66));
    p.drawRoundedRect(QRectF(2, 10, 44, 28), 3, 3);
    p.setBrush(QColor(220, 220, 210));
    p.drawRect(QRectF(8, 14, 32, 14));
    p.setBrush(QColor(40, 40, 40));
    // This overload takes a centre and radii. Both circles sit at y 21, halfway down the label (14
    // to 28), and 8 either side of its middle at x 24.
    p.drawEllipse(QPointF(16, 21), 4, 4);
    p.drawEllipse(QPointF(32, 21), 4, 4);
    return img;
}

QImage Cartridge() {
    QImage img = Canvas(48, 48);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 20, 20), 2));
    p.setBrush(QColor(90, 90, 96));
    p.drawRoundedRect(QRectF(6, 4, 36, 34), 3, 3);
    p.setBrush(QColor(200, 160, 40));
    // The last contact starts at 9 + 5 * 5.5 = 36.5 and ends at 39.5, inside the body's right edge
    // at 42.
    for (int i = 0; i < 6; ++i) p.drawRect(QRectF(9 + i * 5.5, 38, 3, 6));
    p.setBrush(QColor(170, 40, 40));
    p.drawRect(QRectF(12, 10, 24, 14));
    return img;
}

// Only the fill depends on the state, so the two images can be swapped without the outline moving.
QImage Led(bool on) {
    QImage img = Canvas(48, 24);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 20, 20), 2));
    p.setBrush(on ? QColor(40, 240, 60) : QColor(30, 70, 35));
    p.drawRoundedRect(QRectF(4, 4, 40, 16), 6, 6);
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons OUTPUT_FOLDER\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // The chain stops at the first failure: later icons are neither drawn nor written, while files
    // already saved stay. That gives exit code 1, against 2 for wrong arguments.
    bool ok = Save(AppIcon(), dir, "velmora.png") && Save(Disk(), dir, "disk.png") && Save(Tape(), dir, "tape.png") &&
              Save(Cartridge(), dir, "cartridge.png") && Save(Led(true), dir, "led_on.png") &&
              Save(Led(false), dir, "led_off.png");
    return ok ? 0 : 1;
}
