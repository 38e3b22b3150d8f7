#pragma once

#include <QWidget>

#include <memory>

// Content of the camera reset dialog: the opened cameras, the backup switch
// and the backup folder. It resets nothing itself; it announces the choice.
class CameraResetWidget : public QWidget {
    Q_OBJECT
public:
    explicit CameraResetWidget(QWidget* parent = nullptr);
    ~CameraResetWidget() override;

    // What choosing a folder in the folder dialog does.
    void selectFolder(const QString& folder);

signals:
    void buttonClicked();
    void confirmResetCamera(QString camId, QString path);

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_swithcButton_clicked();
    void on_confirmButton_clicked();
    void on_cancelButton_clicked();
    void on_selectButton_clicked();

private:
    struct Form;
    std::unique_ptr<Form> m_form;
};
