// Statement parameters: collecting names and values before a run.
#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/param_form.h"
#include "core/statement_params.h"
#include "platform/db/command.h"
#include "platform/ui/guard.h"
#include "platform/ui/image_list.h"
#include "platform/ui/sql_editor.h"

#include <QPushButton>

namespace pelmar
{

TparamForm* Tmain::paramForm()
{
    if (!paramForm_) {
        paramForm_ = new TparamForm(this);
        paramForm_->buOK->setIcon(dm_.imListSmall().icon(0));
        paramForm_->buCancel->setIcon(dm_.imListSmall().icon(1));
    }
    return paramForm_;
}

namespace
{

db::ParamType fieldTypeOf(const QString& typeName)
{
    switch (GetParamDataType(typeName)) {
    case ParamFieldType::Integer:
        return db::ParamType::Integer;
    case ParamFieldType::Float:
        return db::ParamType::Float;
    case ParamFieldType::Text:
        break;
    }
    return db::ParamType::Text;
}

} // namespace

bool Tmain::CollectStatementParameters(TEditorTab* tab, db::Command* command, bool, TParams& params)
{
    TparamForm* form = paramForm();
    form->clearRows();
    const std::vector<StatementName> names = collectStatementNames(command->paramNames(), command->macroNames());
    if (names.empty())
        return true;
    for (const TParam& row : paramRows(names, params))
        form->appendRow(row);
    if (form->rowCount() == 0)
        return true;
    if (form->exec() != QDialog::Accepted)
        return false;

    // Row k is remembered as entry k; rows beyond the editor's 20 entries
    // are applied but not remembered.
    TEditorParams::ResetParams(params);
    try {
        for (int k = 0; k < form->rowCount(); ++k) {
            const TParam entry = form->row(k);
            if (k < kParamsPerEditor) {
                params[size_t(k)] = entry;
                EditorParams.SetEditorParams(tab->seSQL, QString(), params);
            }
            if (entry.ParamType != kTypeSubstitution) {
                db::Param& p = command->paramByName(entry.ParamName);
                p.setNull(); // a value of the old type must not block the change
                p.setDataType(fieldTypeOf(entry.ParamType));
                if (entry.Active == QLatin1String("1"))
                    p.setValue(GetParamValue(entry));
            } else {
                db::Macro& m = command->macroByName(entry.ParamName);
                m.setValue(entry.Active == QLatin1String("1") ? GetParamValue(entry).toString() : QString());
            }
        }
    } catch (const Error& e) {
        // Shown like any error of the run key; nothing is queued.
        showHandlerError(prompts(), e.message());
        return false;
    }
    return true;
}

} // namespace pelmar
