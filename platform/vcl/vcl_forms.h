// Class library: components, forms, the application object and the screen.
// Included through vcl.h; not to be included on its own.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "vcl_core.h"

// ---------------------------------------------------------------- components

// A component is owned by another; the owner destroys what it owns, the most
// recently created first. Destroying a component removes it from its owner.
class TComponent {
public:
    explicit TComponent(TComponent *owner);
    virtual ~TComponent();
    TComponent(const TComponent &) = delete;
    TComponent &operator=(const TComponent &) = delete;

    TComponent *Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent *Components(int index) const { return components_.at(static_cast<size_t>(index)); }
    // Destroys every owned component, the most recently created first.
    void DestroyComponents();

    AnsiString Name;

private:
    TComponent *owner_ = nullptr;
    std::vector<TComponent *> components_;
};

// ---------------------------------------------------------------- forms

// The integer scaling the class library uses: value * numerator / denominator,
// rounded to the nearest integer.
int MulDiv(int value, int numerator, int denominator);

// A form is a top-level window, hidden until shown. Its layout comes from a
// Qt Designer form: the derived class calls setupUi(this) and then Loaded(),
// which applies the form's settings (font, frame, scaling) and, for a layout
// with OldCreateOrder, runs the OnCreate handler inside the construction.
class TForm : public QWidget, public TComponent {
    Q_OBJECT
    // Form settings as the layout stores them.
    Q_PROPERTY(TBorderStyle BorderStyle READ BorderStyle WRITE SetBorderStyle)
    Q_PROPERTY(TPosition Position READ Position WRITE SetPosition)
    Q_PROPERTY(bool OldCreateOrder READ OldCreateOrder WRITE SetOldCreateOrder)
    Q_PROPERTY(int PixelsPerInch READ PixelsPerInch WRITE SetPixelsPerInch)
    Q_PROPERTY(int TextHeight READ DesignTextHeight WRITE SetDesignTextHeight)
    // Name of the published method (a slot taking the sender) bound to OnCreate.
    Q_PROPERTY(QByteArray OnCreate READ OnCreate WRITE SetOnCreate)
public:
    enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };
    Q_ENUM(TBorderStyle)
    enum TPosition { poDesigned, poScreenCenter };
    Q_ENUM(TPosition)

    explicit TForm(TComponent *owner);
    ~TForm() override;

    // Deferred destruction: the form goes once control is back in a message
    // loop below the handler that asked for it, i.e. after that handler returned.
    void Release();

    AnsiString Caption() const;
    void SetCaption(const AnsiString &caption);

    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style);
    TPosition Position() const { return position_; }
    void SetPosition(TPosition position) { position_ = position; }
    bool OldCreateOrder() const { return oldCreateOrder_; }
    void SetOldCreateOrder(bool on) { oldCreateOrder_ = on; }
    int PixelsPerInch() const { return pixelsPerInch_; }
    void SetPixelsPerInch(int ppi) { pixelsPerInch_ = ppi; }
    int DesignTextHeight() const { return designTextHeight_; }
    void SetDesignTextHeight(int h) { designTextHeight_ = h; }
    QByteArray OnCreate() const { return onCreate_; }
    void SetOnCreate(const QByteArray &method) { onCreate_ = method; }

    // The height of a line of the form's text, in the layout's terms: the
    // layout's text height scaled as the layout was (14 at 96 pixels per inch).
    int TextHeight() const;
    // The factor the layout was scaled by (numerator / denominator).
    int ScaleNumerator() const { return scaleM_; }
    int ScaleDenominator() const { return scaleD_; }

    // The outer size, frame and title bar included.
    QSize OuterSize() const;
    // Places the form centred on the primary screen (never at a negative place).
    void CentreOnScreen();

protected:
    // Applies the loaded layout's settings; runs OnCreate for OldCreateOrder.
    void Loaded();
    // Runs the OnCreate handler. An exception leaving it is shown by the
    // application object and the construction goes on.
    void DoCreate();

    // Closing asks nothing; the main form tells the application to terminate and
    // stays on the screen until the program ends.
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void ApplyBorderStyle();
    void ScaleLayout();

    TBorderStyle borderStyle_ = bsSizeable;
    TPosition position_ = poDesigned;
    bool oldCreateOrder_ = false;
    int pixelsPerInch_ = 96;
    int designTextHeight_ = 14;
    QByteArray onCreate_;
    int scaleM_ = 1, scaleD_ = 1;
    bool placed_ = false;        // first show has happened
    bool frameCheck_ = false;    // re-centre once the real frame is known
};

// Controls that hold sizes beyond their geometry scale them with the layout.
class TScalable {
public:
    virtual ~TScalable() = default;
    virtual void ChangeScale(int numerator, int denominator) = 0;
};

// ---------------------------------------------------------------- application

class TApplication : public QApplication, public TComponent {
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);
    ~TApplication() override;

    AnsiString Title() const { return title_; }
    void SetTitle(const AnsiString &title);

    // Form creation: the variable refers to the instance from its allocation on,
    // and is emptied again when the construction fails. The first form created
    // becomes the main form.
    template <class T> void CreateForm(T *&reference)
    {
        void *memory = ::operator new(sizeof(T));
        reference = static_cast<T *>(memory);
        try {
            new (memory) T(this);
        } catch (...) {
            reference = nullptr;
            ::operator delete(memory);
            throw;
        }
        FormCreated(reference);
    }

    TForm *MainForm() const { return mainForm_; }

    // Shows the main form as the start-up show command says, then runs the
    // message loop until the application has been told to terminate.
    void Run();
    // Handles what is waiting, sleeping first when nothing is.
    void HandleMessage();
    // Handles every waiting message, then returns. A window whose repaint it
    // finds waiting is painted at most once per display frame: a handler that
    // empties the queue in a loop is not held up by a paint in every turn; a
    // held repaint follows at the end of the frame.
    void ProcessMessages();
    // Posts the quit message; the loop that takes it marks the application as
    // terminating.
    void Terminate();
    bool Terminated() const { return terminated_; }

    // Full path of the running program's file.
    AnsiString ExeName() const;

    // Shows an exception that no code caught; EAbort is dropped silently.
    void HandleException(std::exception_ptr error);
    void ShowException(const Exception &e);
    // A modal message box owned by the application: every other window is
    // blocked while it is up, and the window active before is active again
    // afterwards. Answers the button pressed.
    int MessageBox(const AnsiString &text, const AnsiString &caption, unsigned flags);

    // The start-up show command (SW_... value) this process was started with.
    // Linux has none: it is read from the environment variable VCL_SHOW_COMMAND
    // (a number), SW_SHOWDEFAULT when that is unset or not a number.
    static unsigned StartupShowCommand();

    // Depth of event dispatch on the GUI thread (0 outside every handler).
    int DispatchDepth() const { return dispatchDepth_; }

    // Destroys form once control is back in a message loop below the handler
    // that asked for it (TForm::Release).
    void QueueRelease(TForm *form);

    bool notify(QObject *receiver, QEvent *event) override;

protected:
    bool event(QEvent *event) override;

private:
    void FormCreated(TForm *form);
    void ShowMainForm();
    void EndSession();
    void DestroyReleasedForms();

    class FramePacer;
    std::unique_ptr<FramePacer> pacer_;
    int emptyingDepth_ = -1;  // dispatch depth of the innermost ProcessMessages

    struct PendingRelease {
        QPointer<TForm> form;
        int depth;  // dispatch depth of the handler that released it
    };
    std::vector<PendingRelease> releases_;
    AnsiString title_;
    TForm *mainForm_ = nullptr;
    bool terminated_ = false;
    int dispatchDepth_ = 0;
    bool restorePending_ = false;  // main form shown minimised, to be centred when restored
};

// The application object; exists from the class library's initialisation on.
extern TApplication *Application;

// Message box flags and answers (the subset used).
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_ICONSTOP = 0x10;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_TASKMODAL = 0x2000;
constexpr int IDOK = 1;

// ---------------------------------------------------------------- screen

enum TCursor { crDefault = 0, crHourGlass = -11 };

class TScreen {
public:
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor cursor);

    // The display density in pixels per inch (the primary screen's logical
    // density unless overridden, which tests use to lay forms out for another).
    int PixelsPerInch() const;
    void OverridePixelsPerInch(int ppi) { ppiOverride_ = ppi; }

private:
    TCursor cursor_ = crDefault;
    int ppiOverride_ = 0;
};
extern TScreen *Screen;

// True on the thread that runs the message loop.
bool IsMainThread();

// ---------------------------------------------------------------- units and program end

// Initialisation and finalisation of the class library (the application object
// and the screen), in the order the program's units rely on. InitVcl also
// registers DoneVcl as the last finalisation and arranges that SIGTERM and the
// end of the desktop session lead to the orderly end with exit code 0.
void InitVcl(int &argc, char **argv);
void DoneVcl();

// Registers a unit's finalisation; the orderly end runs them in the reverse
// order of registration.
void AddFinalization(void (*done)());

// The orderly end: the program's windows are hidden, the application object
// destroys its components (the most recently created first), the units are
// finalised in reverse order, and the process exits with exitCode.
[[noreturn]] void Halt(int exitCode);

// The run-time's default handler for an exception that leaves the program
// block: the box "Erreur d'application" with the exception's class, module and
// address and its message.
void ShowRuntimeError(std::exception_ptr error);
// The text of that box.
AnsiString RuntimeErrorText(const std::exception &e);
