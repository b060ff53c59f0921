#pragma once
// The window-wide table of editor slots: 30 slots, each naming the editor that
// holds it, the file the editor is bound to and the 20 statement parameters
// remembered for it. An editor holds exactly one slot while it exists.

#include <QObject>
#include <QString>
#include <QVariant>
#include <array>

namespace pelmar
{

struct TParam {
    QString Active = QStringLiteral("0");
    QString ParamName;
    QString ParamType = QStringLiteral("String");
    QVariant ParamValue; // null QVariant: Null
    bool operator==(const TParam&) const = default;
};

constexpr int kParamsPerEditor = 20;
constexpr int kEditorSlots = 30;

using TParams = std::array<TParam, kParamsPerEditor>;

struct TEditorParam {
    const QObject* Editor = nullptr;
    QString FileName;
    TParams Params;
};

class TEditorParams
{
public:
    TEditorParams() { InitEditorSlots(); }

    void InitEditorSlots();
    static void ResetParams(TParams& params);
    int GetEditorCount() const;
    void FreeEditorSlot(const QObject* editor);
    TParams GetEditorParams(const QObject* editor) const;
    QString GetEditorFileName(const QObject* editor) const;
    void SetEditorParams(const QObject* editor, const QString& fileName, const TParams& params);

    // Slots are numbered 1 to 30.
    const TEditorParam& slot(int number) const { return slots_[number - 1]; }

private:
    int find(const QObject* editor) const; // index or -1
    std::array<TEditorParam, kEditorSlots> slots_;
};

} // namespace pelmar
