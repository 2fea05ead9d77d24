// Class library: components, forms, the application object and the screen.
// Included through vcl.h; not to be included on its own.
#pragma once

#include <QApplication>
#include <QWidget>
#include <exception>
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
    TComponent *Components(int index) const { return components_.at(index); }
    // Destroys every owned component, the most recently created first.
    void DestroyComponents();

    AnsiString Name;

private:
    TComponent *owner_ = nullptr;
    std::vector<TComponent *> components_;
};

// ---------------------------------------------------------------- forms

class TForm : public QWidget, public TComponent {
    Q_OBJECT
public:
    explicit TForm(TComponent *owner);
    ~TForm() override;

    // Deferred destruction: the form goes once the message loop handles the
    // release message, i.e. after the handler that asked for it has returned.
    void Release();

    AnsiString Caption() const;
    void SetCaption(const AnsiString &caption);

protected:
    // A form whose layout sets OldCreateOrder calls this at the end of its
    // construction. An exception leaving OnCreate is shown by the application
    // object and the construction goes on.
    void DoCreate();
    virtual void FormCreateHandler() {}

    // Closing asks nothing; the main form tells the application to terminate and
    // stays on the screen until the program ends.
    void closeEvent(QCloseEvent *event) override;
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
    // Handles every waiting message, then returns.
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
    // A modal message box owned by the application; answers the button pressed.
    int MessageBox(const AnsiString &text, const AnsiString &caption, unsigned flags);

    // The start-up show command (SW_... value) this process was started with.
    static unsigned StartupShowCommand();

    bool notify(QObject *receiver, QEvent *event) override;

private:
    void FormCreated(TForm *form);
    void DispatchQuit();

    AnsiString title_;
    TForm *mainForm_ = nullptr;
    bool terminated_ = false;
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

private:
    TCursor cursor_ = crDefault;
};
extern TScreen *Screen;

// True on the thread that runs the message loop.
bool IsMainThread();

// ---------------------------------------------------------------- units

// Initialisation and finalisation of the class library (the application object
// and the screen), in the order the program's units rely on.
void InitVcl(int &argc, char **argv);
void DoneVcl();
