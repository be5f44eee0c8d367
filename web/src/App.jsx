export default function App() {
  return (
    <main className="app">
      <h1 className="app-title">Corvellan</h1>
      <p className="app-tagline">Sous-titres français pour vos vidéos en anglais</p>
    </main>
  )
}
