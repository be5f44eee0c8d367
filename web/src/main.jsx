import { StrictMode } from 'react'
import { hydrateRoot } from 'react-dom/client'
import App from './App.jsx'
import './index.css'

// The page shell already shows the first render (shell/firstScreen.jsx): the page takes over
// those elements as they stand rather than replacing them, so nothing on screen changes.
hydrateRoot(
  document.getElementById('root'),
  <StrictMode>
    <App />
  </StrictMode>,
)
