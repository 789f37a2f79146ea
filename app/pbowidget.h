#pragma once
// The display: the 1024x312 picture as one texture, drawn as one quad showing
// lines 28..299 and pixels 240..1007.
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include "types.h"

class PboWidget : public QOpenGLWidget, protected QOpenGLFunctions {
public:
    static constexpr int kPictureWidth = 1024;
    static constexpr int kPictureHeight = 312;
    static constexpr int kPictureBytes = kPictureWidth * kPictureHeight * 3;
    static constexpr int retentionByFrames[6] = {0, 30, 55, 70, 80, 88};

    explicit PboWidget(QWidget* parent = nullptr);

    void applySmoothing();
    void setPersistence(int frames);
    // Blends (when persistence is on), uploads and schedules a repaint.
    void presentFrame(const u8* pixels);
    // The bytes the last presentFrame uploaded (the picture itself at persistence 0).
    const u8* lastSource() const { return source; }

    GLuint texture = 0;
    bool smooth = true;
    int retention = 0;
    u8 history[kPictureBytes];
    u8 blended[kPictureBytes];

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    const u8* source = nullptr;
};
