#include "qsl/QslStart.h"

#include "core/Nubrixw.h"
#include "qsl/Qsl_Rig.h"

#include <QFileInfo>

namespace nubrix {

TForm11* Form11 = nullptr;

void RegisterQslWindows()
{
    CreateForm11 = [] {
        if (!Zvkin || Form11)
            return;
        Form11 = new TForm11(Zvkin->MainIni.get(), QFileInfo(Zvkin->Options().ProgramPath).absolutePath(), Zvkin);
        QObject::connect(Form11, &QObject::destroyed, [w = Form11] {
            if (Form11 == w)
                Form11 = nullptr;
        });
    };
    ReleaseForm11 = [] {
        if (!Form11)
            return;
        // Closing an open table stores it and its placement.
        if (Form11->isVisible())
            Form11->close();
        delete Form11;
    };
}

} // namespace nubrix
