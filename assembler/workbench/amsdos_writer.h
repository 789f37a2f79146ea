#pragma once
// Writes files the way the CPC's disc system stores them: a 128-byte AMSDOS header
// in front of the data, CP/M 2.2 directory entries and 1 KiB blocks, on the image in
// a drive's memory. No GUI; the image reaches its file through the drive's write-back.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "types.h"

struct FloppyDrive;

// Sector `id` on `track`, side 0, of the drive's image, and in *room the bytes it
// really has in the image: its size from the ID, cut to what the image stores for it
// (the extended image's stored length, the standard track's sector size), to the end
// of its track block and to the end of the image. Null when there is no such sector.
u8* findDiscSector(const FloppyDrive* drive, int track, int id, int* room);

// The 128-byte header: name8 and ext3 are the space-filled directory bytes.
QByteArray buildAmsdosHeader(const QByteArray& name8, const QByteArray& ext3, int loadAddress, int execAddress,
                             int dataLength);

// Puts one binary file onto the DATA or SYSTEM disc in the drive. Every check is made
// before the first byte is written, so a false return leaves the image as it was
// (with the reason in *error); on success two lines are appended to *log. The
// caller marks the drive dirty.
bool writeAmsdosFile(FloppyDrive* drive, const QString& name, int loadAddress, int execAddress,
                     const QByteArray& data, QStringList* log, QString* error);
