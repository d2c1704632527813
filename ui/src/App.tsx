import { BrowserRouter, Route, Routes } from "react-router";
import { PlaceholderScreen } from "./PlaceholderScreen";

export function App() {
  return (
    <BrowserRouter>
      <Routes>
        <Route path="*" element={<PlaceholderScreen />} />
      </Routes>
    </BrowserRouter>
  );
}
