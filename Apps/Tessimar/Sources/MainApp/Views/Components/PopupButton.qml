import CommonUI

// A button of the main program's dialogs and sheets: the design system's, whose colours follow the scheme
// in a popup too. `destructive` makes its text red, `highlighted` fills it with the accent.
DialogButton {}
