// SPDX-License-Identifier: GPL-3.0-or-later
#include "camera/FfmpegCommand.h"
#include "camera/FfmpegOutput.h"

#include <gmock/gmock.h>

using namespace vt;
using namespace Qt::StringLiterals;

TEST(FfmpegCommand, SaysExactlyWhatToRecordWhere)
{
    CameraStream stream;
    stream.address = QHostAddress(u"192.168.1.20"_s);
    stream.user = u"root"_s;
    stream.password = u"a b@c:d/e%"_s;
    stream.baseDirectory = u"D:/100% Study"_s;
    stream.channel = 3;
    stream.segmentMinutes = 15;
    const QString wanted =
        u"-rtsp_transport|tcp|-y|-timeout|5000000|-i|rtsp://root:a%20b%40c%3Ad%2Fe%25@192.168.1.20/"
        u"axis-media/media.amp?"
        "|-metadata|title=|-metadata|comment=|-acodec|copy|-vcodec|copy|-f|segment|-strftime|1|-segment_time|"
        "900"
        "|-reset_timestamps|1|-use_wallclock_as_timestamps|1|D:/100%% Study/CAM_3/3_%Y-%m-%d_%H-%M-%S.mp4"_s;
    EXPECT_EQ(ffmpeg::arguments(stream).join(u'|'), wanted);
    EXPECT_EQ(ffmpeg::outputDirectory(u"D:\\Data\\"_s, 2), u"D:\\Data\\CAM_2");
    EXPECT_EQ(ffmpeg::streamAddress(u"u"_s, u"p"_s, QHostAddress(u"fe80::1"_s)),
              u"rtsp://u:p@[fe80::1]/axis-media/media.amp?");

    // Neither the command line nor what ffmpeg repeats of it shows the password.
    for (const QString& text : {ffmpeg::arguments(stream).join(u' '), u"Server said: a b@c:d/e% is wrong"_s,
                                u"rtsp://root:other@10.0.0.1/x: 401"_s}) {
        const QString shown = ffmpeg::masked(text, stream.password);
        EXPECT_FALSE(shown.contains(u"a%20b"_s) || shown.contains(u"a b@"_s) || shown.contains(u"other"_s))
            << qPrintable(shown);
        EXPECT_TRUE(shown.contains(u"***"_s));
    }
    EXPECT_EQ(ffmpeg::masked(u"rtsp://root:x@192.168.1.20/axis-media/media.amp?"_s, {}),
              u"rtsp://root:***@192.168.1.20/axis-media/media.amp?");

    // POSIX counts "TZ" westwards: 2 h east of Greenwich is "-02".
    EXPECT_EQ(ffmpeg::fixedTimeZone(7200), u"REC-02:00");
    EXPECT_EQ(ffmpeg::fixedTimeZone(-12600), u"REC+03:30");
    EXPECT_EQ(ffmpeg::fixedTimeZone(0), u"REC+00:00");
}

TEST(FfmpegOutput, SeesProgressAndErrorsInAnyPieces)
{
    const QByteArray said =
        "Input #0, rtsp\n[segment] Opening 'x' for writing\nrtsp://root:pw@h: Connection ERROR\n"
        "frame=   12 fps=10 q=-1.0 size=N/A\rframe=  345 fps=10 q=-1.0\r";
    for (qsizetype piece = 1; piece <= said.size(); ++piece) {
        FfmpegOutput output;
        qint64 frame = -1;
        bool progress = false;
        QString errors;
        for (qsizetype at = 0; at < said.size(); at += piece) {
            const FfmpegOutput::News news = output.take(said.mid(at, piece));
            frame = std::max(frame, news.frame);
            progress = progress || news.progress;
            errors += news.errorText;
        }
        ASSERT_TRUE(progress);
        ASSERT_EQ(frame, 345) << "in pieces of " << piece;
        ASSERT_EQ(errors, u"rtsp://root:pw@h: Connection ERROR");
    }

    FfmpegOutput endless; // a line without end takes no memory, and the next one is whole again
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(endless.take(QByteArray(1000, 'x')).errorText.isEmpty());
    const FfmpegOutput::News cut =
        endless.take("\n" + QByteArray("error ").repeated(1000) + "\nlast error\n");
    EXPECT_EQ(cut.errorText.size(), FfmpegOutput::MaxErrorCharacters);
    EXPECT_GT(cut.cutCharacters, 3000);
    (void)endless.take("the end of an error");
    EXPECT_EQ(endless.finish().errorText, u"the end of an error");
}
