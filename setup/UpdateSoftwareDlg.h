#pragma once
// The software-update wizard popup: looks for a package "kesta_*.ks2" on the stick,
// offers it when its version differs from the running one, runs the installer and
// shows the result; RESTART reboots into the new program.
//
// Pages: 0 start (START, CANCEL), 1 no new package (EXIT), 2 package found (OK,
// CANCEL), 3 updating (progress bar), 4 done (RESTART), 5 failed (EXIT).
#include <QDialog>
#include <QPixmap>
#include <QString>
#include <QTimer>

class UpdateSoftwareThread;
namespace Ui {
class UpdateSoftwareDlg;
}

class UpdateSoftwareDlg : public QDialog {
    Q_OBJECT
public:
    explicit UpdateSoftwareDlg(QWidget* parent = nullptr);
    ~UpdateSoftwareDlg() override;

    // Progress bar width limit in pixels.
    static constexpr int kProgressFull = 305;

    void loadImages();
    bool checkNewSoftware();
    void updateSoftware();
    int currentPage() const { return page; }

public slots:
    void InvalidateProgressbar();
    void ReceiveUpdatingResult(bool ok);

private slots:
    void on_BUTTON_START_clicked();
    void on_BUTTON_CANCEL_clicked();
    void on_BUTTON_EXIT_clicked();
    void on_BUTTON_RESTART_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString packagePath;
    QString version;
    UpdateSoftwareThread* thread = nullptr;
    QPixmap startPicture;
    QPixmap noPackagePicture;
    QPixmap foundPicture;
    QPixmap updatingPicture;
    QPixmap donePicture;
    QPixmap failedPicture;
    QPixmap barPicture;
    QTimer progressTimer;
    int progress = 0;
    int page = 0;
    bool running = false;
    bool finished = false;
    Ui::UpdateSoftwareDlg* ui;
};
