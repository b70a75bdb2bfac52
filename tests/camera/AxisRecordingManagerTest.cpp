// SPDX-License-Identifier: GPL-3.0-or-later
#include "camera/AxisRecordingManager.h"
#include "FakeTimeSource.h"
#include "LogCapture.h"
#include "ScriptedFfmpeg.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gmock/gmock.h>

using namespace vt;
using namespace vt::test;
using namespace Qt::StringLiterals;

namespace {

const QString Mac = u"AC-CC-8E-00-00-01"_s;
const QString CrashedText = u"FFmpeg process crashed or terminated unexpectedly"_s;

/// A manager on stepped time with a scripted program in ffmpeg's place.
class RecordingTest : public testing::Test
{
protected:
    [[nodiscard]] CameraStream stream(int channel = 1) const
    {
        CameraStream camera;
        camera.mac = u"AC-CC-8E-00-00-0%1"_s.arg(channel);
        camera.address = QHostAddress(u"127.0.0.1"_s);
        camera.user = u"root"_s;
        camera.password = u"lensgate"_s;
        camera.baseDirectory = folder.filePath(u"Study_video"_s);
        camera.channel = channel;
        return camera;
    }
    [[nodiscard]] static bool waitFor(const std::function<bool()>& condition)
    {
        return QTest::qWaitFor(condition, 30000);
    }
    [[nodiscard]] bool waitForFrames(const QString& mac = Mac)
    {
        return waitFor([&] { return manager->isRecording(mac); });
    }
    [[nodiscard]] static bool isAlive(qint64 id) { return ::kill(static_cast<pid_t>(id), 0) == 0; }
    [[nodiscard]] qsizetype errors(const QString& text) const
    {
        return std::count_if(errorSpy->begin(), errorSpy->end(), [&](const QList<QVariant>& arguments) {
            return arguments[1].toString() == text;
        });
    }
    void make(const QString& program)
    {
        manager = std::make_unique<AxisRecordingManager>(time, RecordingPrograms{program, u"ffprobe"_s});
        errorSpy = std::make_unique<QSignalSpy>(manager.get(), &CameraRecorder::recordingError);
        persistent = std::make_unique<QSignalSpy>(manager.get(), &CameraRecorder::persistentRetryAttempt);
    }
    void SetUp() override { make(ffmpeg.program()); }
    void TearDown() override
    {
        for (const QString& line : log.lines())
            EXPECT_FALSE(line.contains(u"lensgate"_s)) << "a password in the log: " << qPrintable(line);
    }

    LogCapture log;
    QTemporaryDir folder;
    FakeTimeSource time;
    ScriptedFfmpeg ffmpeg;
    std::unique_ptr<AxisRecordingManager> manager;
    std::unique_ptr<QSignalSpy> errorSpy;
    std::unique_ptr<QSignalSpy> persistent;
};

} // namespace

TEST_F(RecordingTest, RestartsTenTimesFastThenPersistentlyUntilVideoFlows)
{
    ffmpeg.behave(ScriptedFfmpeg::Die);
    QSignalSpy started(manager.get(), &CameraRecorder::recordingStarted);
    manager->startCamera(stream());
    EXPECT_EQ(started.count(), 1);
    const QString restarted = u"AxisRecordingManager: Successfully restarted recording for "_s + Mac;
    for (int attempt = 1; attempt <= 12; ++attempt) {
        ASSERT_TRUE(waitFor([&] { return errors(CrashedText) == attempt; })) << "end " << attempt;
        const bool fast = attempt <= 10;
        EXPECT_EQ(
            log.has(u"AxisRecordingManager: Fast retry attempt %1 of 10 for %2"_s.arg(attempt).arg(Mac)),
            fast);
        if (attempt == 12)
            ffmpeg.behave(ScriptedFfmpeg::Record);
        time.advance(fast ? 1999 : 29999);
        ASSERT_EQ(log.count(restarted), attempt - 1) << "too early";
        time.advance(1);
        ASSERT_EQ(log.count(restarted), attempt);
    }
    ASSERT_EQ(persistent->count(), 2);
    EXPECT_EQ(persistent->at(0), (QList<QVariant>{Mac, 11}));
    EXPECT_EQ(persistent->at(1), (QList<QVariant>{Mac, 12}));
    EXPECT_EQ(log.count(u"AxisRecordingManager: Fast retries exhausted for "_s + Mac +
                        u" - switching to persistent retry mode (30s intervals)"_s),
              1);
    EXPECT_EQ(log.count(u"AxisRecordingManager: Attempting persistent restart for "_s + Mac), 2);

    // Video flows for a while: the row is over, and the next end counts from one.
    ASSERT_TRUE(waitForFrames());
    time.advance(AxisRecordingManager::SteadyMs);
    ASSERT_EQ(::kill(static_cast<pid_t>(manager->processId(Mac)), SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return errors(CrashedText) == 13; }));
    EXPECT_EQ(log.count(u"AxisRecordingManager: Fast retry attempt 1 of 10 for "_s + Mac), 2);
    EXPECT_EQ(errors(u"FFmpeg crashed"_s), 1);
    EXPECT_TRUE(log.hasInOrder(
        {u"AxisRecordingManager: Restart FFmpeg command: -rtsp_transport tcp -y -timeout 5000000 "
         "-i rtsp://root:***@127.0.0.1/axis-media/media.amp? -metadata title= -metadata comment= "
         "-acodec copy -vcodec copy -f segment -strftime 1 -segment_time 3600 -reset_timestamps 1 "
         "-use_wallclock_as_timestamps 1 "_s +
         folder.filePath(u"Study_video/CAM_1/1_%Y-%m-%d_%H-%M-%S.mp4"_s)}));

    // A new address is tried at once; a stop while it waits ends it for good.
    manager->changeAddress(Mac, QHostAddress(u"127.0.0.2"_s));
    time.advance(0);
    EXPECT_EQ(log.count(restarted), 13);
    EXPECT_TRUE(log.hasPart(u"@127.0.0.2/"_s));
    ASSERT_TRUE(waitForFrames());
    ASSERT_EQ(::kill(static_cast<pid_t>(manager->processId(Mac)), SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return errors(CrashedText) == 14; }));
    manager->stopCamera(Mac);
    time.advance(100000);
    EXPECT_EQ(log.count(restarted), 13);
}

// A disk that was full took a few frames of every attempt: ffmpeg was started anew every 2 s for days.
TEST_F(RecordingTest, AFewFramesDoNotEndTheRowOfFailedAttempts)
{
    ffmpeg.behave(ScriptedFfmpeg::Stumble);
    QSignalSpy status(manager.get(), &CameraRecorder::recordingStatusChanged);
    manager->startCamera(stream());
    for (int attempt = 1; attempt <= 11; ++attempt) {
        ASSERT_TRUE(waitFor([&] { return errors(CrashedText) == attempt; })) << "end " << attempt;
        time.advance(2000);
    }
    EXPECT_EQ(persistent->count(), 1);
    EXPECT_TRUE(status.contains(QList<QVariant>{Mac, true}));
}

// Two cameras had exchanged their addresses: each was filmed into the other's folder for as long as it
// answered.
TEST_F(RecordingTest, WhatIsNotTheCamerasAddressAnyMoreIsNotFilmed)
{
    manager->startCamera(stream());
    ASSERT_TRUE(waitForFrames());
    const qint64 id = manager->processId(Mac);
    manager->changeAddress(Mac, QHostAddress(u"127.0.0.2"_s));
    ASSERT_TRUE(waitFor([&] { return manager->processId(Mac) != id && manager->isRecording(Mac); }));
    EXPECT_EQ(ffmpeg.streamAddress(), "rtsp://root:lensgate@127.0.0.2/axis-media/media.amp?");
    EXPECT_EQ(errorSpy->count(), 0) << "no failure";

    // Another camera is there; then nothing is filmed until this one is found, with whatever password it has.
    manager->changeAddress(Mac, {});
    ASSERT_TRUE(waitFor([&] { return errorSpy->count() == 1; }));
    EXPECT_EQ(errors(u"Another camera has its address, and it was not found at a new one"_s), 1);
    EXPECT_EQ(manager->processId(Mac), 0);
    time.advance(2000);
    EXPECT_EQ(errorSpy->count(), 2);
    manager->setCredentials(u"root"_s, u"mouse-trap"_s);
    manager->changeAddress(Mac, QHostAddress(u"127.0.0.3"_s));
    time.advance(0);
    ASSERT_TRUE(waitForFrames());
    EXPECT_EQ(ffmpeg.streamAddress(), "rtsp://root:mouse-trap@127.0.0.3/axis-media/media.amp?");
    EXPECT_FALSE(log.hasPart(u"mouse-trap"_s));
}

TEST_F(RecordingTest, AMissingProgramIsToldOnceAndTriedFurther)
{
    make(folder.filePath(u"no-such-ffmpeg"_s));
    manager->startCamera(stream());
    EXPECT_TRUE(log.has(u"AxisRecordingManager: Failed to start FFmpeg for "_s + Mac));
    for (int attempt = 0; attempt < 11; ++attempt)
        time.advance(2000);
    EXPECT_EQ(errors(u"Failed to restart FFmpeg"_s), 10);
    EXPECT_EQ(log.lines().filter(u"was not found. Cameras are not recorded"_s).size(), 1);
    EXPECT_EQ(persistent->count(), 1);
}

TEST_F(RecordingTest, AStopLetsFilmsEndAndAStartDuringItFollows)
{
    QSignalSpy status(manager.get(), &CameraRecorder::recordingStatusChanged);
    QSignalSpy stopped(manager.get(), &CameraRecorder::recordingStopped);
    QSignalSpy cutOff(manager.get(), &CameraRecorder::filmCutOff);
    manager->startCamera(stream());
    ASSERT_TRUE(waitForFrames());
    const qint64 id = manager->processId(Mac);
    manager->startCamera(stream());
    EXPECT_TRUE(log.has(u"AxisRecordingManager: Camera "_s + Mac + u" already recording"_s));
    EXPECT_EQ(manager->processId(Mac), id);

    manager->stopCamera(Mac);
    manager->startCamera(stream()); // waits for the end of the first
    EXPECT_EQ(manager->processId(Mac), id);
    ASSERT_TRUE(waitFor([&] { return stopped.count() == 1 && manager->isRecording(Mac); }));
    EXPECT_NE(manager->processId(Mac), id);
    EXPECT_TRUE(log.has(u"AxisRecordingManager: Process finished for "_s + Mac +
                        u" exitCode: 0 status: QProcess::NormalExit"_s));

    bool done = false;
    manager->stopAll([&] { done = true; });
    EXPECT_FALSE(done);
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(errorSpy->count() + cutOff.count(), 0);
    EXPECT_FALSE(manager->isRecording(Mac));
    EXPECT_FALSE(isAlive(id));
    done = false;
    manager->stopAll([&] { done = true; });
    EXPECT_TRUE(done);
    manager->stopCamera(Mac);
    EXPECT_TRUE(log.has(u"AxisRecordingManager: No recording found for "_s + Mac));
}

TEST_F(RecordingTest, ThreeThatIgnoreQuitAreKilledTogether)
{
    ffmpeg.behave(ScriptedFfmpeg::IgnoreQuit);
    std::vector<qint64> ids;
    for (int channel = 1; channel <= 3; ++channel) {
        manager->startCamera(stream(channel));
        ASSERT_TRUE(waitForFrames(stream(channel).mac));
        ids.push_back(manager->processId(stream(channel).mac));
    }
    bool done = false;
    QSignalSpy cutOff(manager.get(), &CameraRecorder::filmCutOff);
    manager->stopAll([&] {
        done = true;
        EXPECT_EQ(cutOff.count(), 3) << "told before the end";
    });
    time.advance(9999);
    EXPECT_EQ(cutOff.count(), 0);
    for (const qint64 id : ids)
        EXPECT_TRUE(isAlive(id));
    time.advance(1);
    EXPECT_EQ(log.count(u"AxisRecordingManager: FFmpeg did not stop gracefully, killing"_s), 3);
    ASSERT_TRUE(waitFor([&] { return done; }));
    for (const qint64 id : ids)
        EXPECT_FALSE(isAlive(id));
    manager.reset();
    EXPECT_EQ(log.lines().last(), u"AxisRecordingManager: Job object closed, all child processes terminated");
}

TEST_F(RecordingTest, OutputIsDrainedMaskedAndLimitedAndStallsAreNoticed)
{
    ffmpeg.behave(ScriptedFfmpeg::Talk);
    manager->startCamera(stream());
    ASSERT_TRUE(waitForFrames());
    const qint64 id = manager->processId(Mac);
    // More than a megabyte: it only comes to its last frame when everything before has been read.
    ASSERT_TRUE(waitFor([&] { return log.hasPart(u"rtsp://root:***@127.0.0.1"_s); }));
    EXPECT_LE(log.lines().filter(u"FFmpeg output for"_s).size(), FfmpegLog::MostTexts);

    ffmpeg.behave(ScriptedFfmpeg::Record);
    time.advance(AxisRecordingManager::StallMs + AxisRecordingManager::CheckIntervalMs);
    EXPECT_EQ(errors(u"No video for 60 s"_s), 1);
    ASSERT_TRUE(waitFor([&] { return errors(CrashedText) == 1; })) << "ended";
    EXPECT_FALSE(isAlive(id));
    time.advance(2000);
    ASSERT_TRUE(waitForFrames());

    // The folder vanishes, as a disk that was unplugged does: told, and made anew as soon as that is
    // possible.
    ASSERT_TRUE(QDir(folder.filePath(u"Study_video"_s)).removeRecursively());
    QFile obstacle(folder.filePath(u"Study_video"_s));
    ASSERT_TRUE(obstacle.open(QIODevice::WriteOnly));
    time.advance(AxisRecordingManager::CheckIntervalMs);
    EXPECT_EQ(errors(u"The folder of the video files is gone"_s), 1);
    ASSERT_TRUE(waitFor([&] { return errors(CrashedText) == 2; }));
    time.advance(2000);
    EXPECT_EQ(errors(u"Could not create output directory"_s), 1);
    ASSERT_TRUE(obstacle.remove());
    time.advance(2000);
    ASSERT_TRUE(waitForFrames());
    EXPECT_TRUE(QDir(folder.filePath(u"Study_video/CAM_1"_s)).exists());
}
