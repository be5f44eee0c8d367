// The page shell's first script, inline in its head and run before anything is painted: the html
// element carries the class "light" exactly when the theme kept in local storage is "light", as
// the page's own effect will set it, so that the first paint already has the user's colours.
;(() => {
  let theme = 'light'
  try {
    const text = localStorage.getItem('theme')
    if (text !== null && text !== '') theme = JSON.parse(text)
  } catch {
    // Not JSON, or local storage refused: the default theme.
  }
  document.documentElement.classList.toggle('light', theme === 'light')
})()
