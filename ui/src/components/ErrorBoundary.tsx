import { Component, type ErrorInfo, type ReactNode } from "react";
import { Alert } from "./Alert";

interface Props {
  children: ReactNode;
}

/** One bad record blanks its page, never the window. */
export class ErrorBoundary extends Component<Props, { message: string | null }> {
  state = { message: null as string | null };

  static getDerivedStateFromError(error: unknown) {
    return { message: error instanceof Error ? error.message : String(error) };
  }

  componentDidCatch(_error: unknown, _info: ErrorInfo) {}

  render() {
    if (this.state.message !== null) {
      return (
        <Alert tone="error" className="page-error">
          <strong>This page could not be shown.</strong> {this.state.message}
        </Alert>
      );
    }
    return this.props.children;
  }
}
