// Saving an input window's QSO.
#include "core/Nubrix_A.h"

#include <QPushButton>

namespace nubrix {

SaveResult TForm_A::SaveBtnClick(QObject* sender)
{
    (void)sender;
    // Until saving is built, an entry is kept on screen and the operator
    // is sent to the Save button.
    SaveBtn->setFocus();
    return SaveResult::Refused;
}

} // namespace nubrix
