#pragma once
// One autofocus sweep of the liquid lens: 19 positions 50 steps apart around the
// stored lens centre, the focus value at each, the lens moved to the result;
// optionally every sweep frame written to the stick, or a full frame counted and
// saved. Owns the camera from its open to its close; reports only by signals.
#include "GrabThread.h"

#include <QString>

class ImReaderWriter;
namespace Corvane
{
class CellCounter;
}

class AFThread : public GrabThread
{
    Q_OBJECT
  public:
    // Read-backs of one lens move before the sweep gives up on it (10 ms apart):
    // a lens that never confirms would otherwise hold the camera for ever.
    static constexpr int kLensConfirmTries = 300;

    explicit AFThread(QObject *parent = nullptr);
    ~AFThread() override;

    void registerCamera(OV5642Camera *camera, unsigned char *frameBuffer, bool stained);
    void registerCellcounter(Corvane::CellCounter *engine, bool countAfterFocus);
    void registerImReaderWriter(ImReaderWriter *writer, bool saveSweepFrames);
    void setPrefix(QString prefix);

    // Lens position of sweep step i around centre (clamped to the lens range).
    static unsigned sweepPosition(int centre, int i);

  signals:
    void sendData(QString text);
    // ok: the sweep found its best focus and did all it was asked (saves, count).
    void completed(bool ok);

  protected:
    void run() override;

  private:
    // True once the lens has confirmed `position`; false when it never did or a stop came.
    bool moveLens(unsigned position, const char *mismatchText);
    // A frame from the open camera (the second of `take`), null when none came.
    unsigned char *takeFrame(int take);
    // Whether a frame is a picture to measure; otherwise says why not.
    bool measurable(unsigned char *frame);
    // Writes an image to the stick as `name` (through a local draft); false, said, when
    // it did not get there.
    bool saveToStick(const QString &name, const unsigned char *rgb, const char *serial, const float params[4],
                     int width, int height);
    // False when the sweep, its saves or its count did not come to their end.
    bool sweepAndCount();
    bool countAndSave(const char *calibrationFile);

    Corvane::CellCounter *m_engine = nullptr;
    unsigned char *m_afFrameBuffer = nullptr;
    bool m_stained = true;
    ImReaderWriter *m_writer = nullptr;
    bool m_saveSweepFrames = false;
    bool m_countAfterFocus = false;
    QString m_prefix;
};
