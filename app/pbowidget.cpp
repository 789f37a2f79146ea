/*
 * Shows the emulator's frames as one textured quad. presentFrame blends a frame with the fading
 * earlier ones if persistence is on, uploads it and asks for a repaint; paintGL then draws the
 * visible part of the texture.
 */
#include "pbowidget.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

PboWidget::PboWidget(QWidget* parent) : QOpenGLWidget(parent) {
    std::memset(history, 0, sizeof history);
    std::memset(blended, 0, sizeof blended);
}

void PboWidget::initializeGL() {
    initializeOpenGLFunctions();
    ::glColor3f(1.0f, 1.0f, 1.0f);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    // The quad in paintGL runs clockwise, which OpenGL takes as a back face by default, so culling
    // front faces keeps it.
    glCullFace(GL_FRONT);
    glEnable(GL_TEXTURE_2D);
    applySmoothing();
}

void PboWidget::applySmoothing() {
    GLint filter = smooth ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

void PboWidget::paintGL() {
    glBindTexture(GL_TEXTURE_2D, texture);
    const float u0 = 240.0f / 1024, u1 = 1008.0f / 1024;
    const float v0 = 28.0f / 312, v1 = 300.0f / 312;
    ::glBegin(GL_QUADS);
    ::glTexCoord2f(u0, v0);
    ::glVertex2f(-1, 1);
    ::glTexCoord2f(u1, v0);
    ::glVertex2f(1, 1);
    ::glTexCoord2f(u1, v1);
    ::glVertex2f(1, -1);
    ::glTexCoord2f(u0, v1);
    ::glVertex2f(-1, -1);
    ::glEnd();
    glFlush();
}

void PboWidget::setPersistence(int frames) {
    retention = retentionByFrames[std::clamp(frames, 0, 5)];
    // Otherwise an old picture would glow again when persistence is next turned on.
    if (frames < 1) std::memset(history, 0, sizeof history);
}

void PboWidget::presentFrame(const u8* pixels) {
    source = pixels;
    if (retention > 0) {
        // 16-bit products (at most 100 x 255) let the compiler vectorise the loop.
        const u16 r = u16(std::min(retention, 100));
        for (int i = 0; i < kPictureBytes; ++i) {
            // With a retention of 50, a stored 200 fades to 100; a new pixel of 30 then shows as
            // 100.
            const u16 h = u16(u16(r * history[i]) / 100u);
            blended[i] = u8(std::max<u16>(pixels[i], h));
        }
        // The blended result is kept, so the glow fades further with each frame.
        std::memcpy(history, blended, sizeof history);
        source = blended;
    }
    if (texture != 0) {
        makeCurrent();
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, kPictureWidth, kPictureHeight, 0, GL_RGB, GL_UNSIGNED_BYTE, source);
        doneCurrent();
    }
    update();
}
